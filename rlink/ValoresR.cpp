#include "ValoresR.h"

#include <cstring>
#include <stdexcept>

namespace {

void U32(std::string& d, uint32_t v) {
  for (int i = 0; i < 4; ++i) d.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void Texto(std::string& d, const std::string& t) {
  if (t.size() > UINT32_MAX) throw std::runtime_error("value too large for R");
  U32(d, static_cast<uint32_t>(t.size()));
  d += t;
}

class TLeitura {
 public:
  explicit TLeitura(std::string_view d) : d_(d) {}
  uint32_t U32() {
    Exigir(4);
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(d_[p_ + i])) << (8 * i);
    p_ += 4;
    return v;
  }
  uint64_t U64() {
    const uint64_t baixo = U32();
    return baixo | (static_cast<uint64_t>(U32()) << 32);
  }
  uint8_t U8() {
    Exigir(1);
    return static_cast<uint8_t>(d_[p_++]);
  }
  std::string Texto() {
    const uint32_t n = U32();
    Exigir(n);
    std::string t(d_.substr(p_, n));
    p_ += n;
    if (t.find('\0') != std::string::npos) throw std::runtime_error("a text value holds a nul byte");
    return t;
  }
  // A count of elements of at least `minimo` bytes each: never more than the bytes left.
  uint32_t Contagem(size_t minimo) {
    const uint32_t n = U32();
    if (static_cast<uint64_t>(n) * minimo > d_.size() - p_) throw std::runtime_error("truncated values");
    return n;
  }
  bool Fim() const { return p_ == d_.size(); }

 private:
  void Exigir(size_t n) const {
    if (d_.size() - p_ < n) throw std::runtime_error("truncated values");
  }
  std::string_view d_;
  size_t p_ = 0;
};

}  // namespace

std::string CodificarDefinicao(const std::string& variavel, const TListaR& lista) {
  std::string d;
  Texto(d, variavel);
  U32(d, static_cast<uint32_t>(lista.size()));
  for (const auto& item : lista) {
    Texto(d, item.nome);
    const TValorR& v = item.valor;
    d.push_back(static_cast<char>(v.tipo));
    switch (v.tipo) {
      case TValorR::TTipo::Nulo: break;
      case TValorR::TTipo::Logico:
      case TValorR::TTipo::Inteiro:
        U32(d, static_cast<uint32_t>(v.inteiros.size()));
        for (int32_t i : v.inteiros) U32(d, static_cast<uint32_t>(i));
        break;
      case TValorR::TTipo::Numerico:
        U32(d, static_cast<uint32_t>(v.numeros.size()));
        for (double x : v.numeros) {
          uint64_t bits;
          std::memcpy(&bits, &x, sizeof bits);
          U32(d, static_cast<uint32_t>(bits));
          U32(d, static_cast<uint32_t>(bits >> 32));
        }
        break;
      case TValorR::TTipo::Texto:
        U32(d, static_cast<uint32_t>(v.textos.size()));
        for (const auto& t : v.textos) Texto(d, t);
        break;
    }
  }
  return d;
}

void DecodificarDefinicao(std::string_view dados, std::string& variavel, TListaR& lista) {
  TLeitura l(dados);
  variavel = l.Texto();
  if (variavel.empty()) throw std::runtime_error("no variable name");
  lista.clear();
  const uint32_t n = l.Contagem(5);
  lista.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    TItemR item;
    item.nome = l.Texto();
    const uint8_t tipo = l.U8();
    TValorR& v = item.valor;
    switch (tipo) {
      case static_cast<uint8_t>(TValorR::TTipo::Nulo): break;
      case static_cast<uint8_t>(TValorR::TTipo::Logico):
      case static_cast<uint8_t>(TValorR::TTipo::Inteiro): {
        v.tipo = static_cast<TValorR::TTipo>(tipo);
        const uint32_t k = l.Contagem(4);
        for (uint32_t j = 0; j < k; ++j) v.inteiros.push_back(static_cast<int32_t>(l.U32()));
        break;
      }
      case static_cast<uint8_t>(TValorR::TTipo::Numerico): {
        v.tipo = TValorR::TTipo::Numerico;
        const uint32_t k = l.Contagem(8);
        for (uint32_t j = 0; j < k; ++j) {
          const uint64_t bits = l.U64();
          double x;
          std::memcpy(&x, &bits, sizeof x);
          v.numeros.push_back(x);
        }
        break;
      }
      case static_cast<uint8_t>(TValorR::TTipo::Texto): {
        v.tipo = TValorR::TTipo::Texto;
        const uint32_t k = l.Contagem(4);
        for (uint32_t j = 0; j < k; ++j) v.textos.push_back(l.Texto());
        break;
      }
      default: throw std::runtime_error("unknown value type " + std::to_string(tipo));
    }
    lista.push_back(std::move(item));
  }
  if (!l.Fim()) throw std::runtime_error("bytes after the values");
}
