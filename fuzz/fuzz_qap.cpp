// QAP1 answers from arbitrary bytes: the message stream cut at a point the input chooses, every
// message's parameters and values read, and the ID string. Anything may be refused with
// TErroQap; nothing may crash, hang or allocate beyond the decoder's limit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Qap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t n) {
  const std::string_view s(reinterpret_cast<const char*>(dados), n);
  qap::LerIdentificacao(s.substr(0, 32));
  const size_t corte = n ? dados[0] % (n + 1) : 0;
  qap::TDecodificador d(1 << 20);
  try {
    d.Acrescentar(s.substr(0, corte));
    d.Acrescentar(s.substr(corte));
    while (auto m = d.Proxima()) {
      try {
        for (const auto& p : qap::LerParametros(m->dados))
          if (p.tipo == qap::DT_SEXP) qap::LerValor(p.conteudo);
      } catch (const qap::TErroQap&) {
      }
    }
  } catch (const qap::TErroQap&) {
  }
  try {
    qap::LerValor(s);
  } catch (const qap::TErroQap&) {
  }
  return 0;
}
