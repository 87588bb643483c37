#include "LimitesExtracao.h"

#include <limits>

#include "LeitorIni.h"
#include "Texto.h"

namespace {

std::string SemBrancos(const std::string& s) {
  std::string r;
  for (char c : s)
    if (c != ' ' && c != '\t') r.push_back(c);
  return r;
}

// Digits, then optionally K, M, G or T (powers of 1024), optionally followed by "B" or "iB".
bool LerNumero(const std::string& valor, bool comUnidade, uint64_t& resultado) {
  const std::string s = SemBrancos(valor);
  size_t i = 0;
  uint64_t n = 0;
  constexpr uint64_t maximo = std::numeric_limits<uint64_t>::max();
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    const auto d = static_cast<uint64_t>(s[i] - '0');
    if (n > (maximo - d) / 10) return false;
    n = n * 10 + d;
  }
  if (i == 0) return false;
  const std::string unidade = MaiusculasAscii(std::string_view(s).substr(i));
  if (!comUnidade && !unidade.empty()) return false;
  int potencia = 0;
  if (!unidade.empty()) {
    const std::string letras = "KMGT";
    const auto p = letras.find(unidade[0]);
    const std::string resto = unidade.substr(1);
    if (p == std::string::npos || !(resto.empty() || resto == "B" || resto == "IB")) {
      if (unidade != "B") return false;
    } else {
      potencia = static_cast<int>(p) + 1;
    }
  }
  for (int k = 0; k < potencia; ++k) {
    if (n > maximo / 1024) return false;
    n *= 1024;
  }
  if (n == 0) return false;
  resultado = n;
  return true;
}

}  // namespace

const char* ChaveDoLimite(TLimiteExcedido qual) {
  switch (qual) {
    case TLimiteExcedido::Membro: return "membro";
    case TLimiteExcedido::Pacote: return "pacote";
    case TLimiteExcedido::Razao:
    case TLimiteExcedido::RazaoPacote: return "razao";
  }
  return "";
}

TLimitesExtracao LerLimitesExtracao(const std::string& arquivo, std::vector<std::string>& avisos) {
  TLimitesExtracao limites;
  const TLeitorIni ini = TLeitorIni::DoArquivo(arquivo);
  struct TItem {
    TLimiteExcedido qual;
    uint64_t* campo;
    bool tamanho;
  };
  for (const TItem& item : {TItem{TLimiteExcedido::Membro, &limites.Membro, true},
                            TItem{TLimiteExcedido::Pacote, &limites.Pacote, true},
                            TItem{TLimiteExcedido::Razao, &limites.Razao, false}}) {
    const char* chave = ChaveDoLimite(item.qual);
    // Presence told by two defaults: an empty value is a value, and not a valid one.
    const std::string valor = ini.Ler(SecaoExtracao, chave, "a");
    if (valor != ini.Ler(SecaoExtracao, chave, "b")) continue;
    uint64_t n = 0;
    if (LerNumero(valor, item.tamanho, n)) {
      *item.campo = n;
    } else {
      avisos.push_back("Valor inválido em " + arquivo + ": [" + SecaoExtracao + "] " + chave + "=" + valor +
                       "; vale o padrão, " +
                       (item.tamanho ? TextoTamanho(*item.campo) : std::to_string(*item.campo)) + ".");
    }
  }
  return limites;
}

std::string TextoTamanho(uint64_t bytes) {
  const char* unidades[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  int u = 0;
  while (u < 4 && bytes >= 1024 && bytes % 1024 == 0) {
    bytes /= 1024;
    ++u;
  }
  return std::to_string(bytes) + " " + (u == 0 && bytes == 1 ? "byte" : unidades[u]);
}
