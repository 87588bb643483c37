#include "Qap.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace qap {

namespace {

void PorLe32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

uint32_t Le32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

uint64_t Le64(const char* p) { return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }

double LeDouble(const char* p) {
  const uint64_t bits = Le64(p);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

enum : uint8_t {
  XT_NULL = 0, XT_INT = 1, XT_DOUBLE = 2, XT_STR = 3, XT_LANG = 4, XT_SYM = 5, XT_BOOL = 6, XT_S4 = 7,
  XT_VECTOR = 16, XT_LIST = 17, XT_CLOS = 18, XT_SYMNAME = 19, XT_LIST_NOTAG = 20, XT_LIST_TAG = 21,
  XT_LANG_NOTAG = 22, XT_LANG_TAG = 23, XT_VECTOR_EXP = 26, XT_VECTOR_STR = 27,
  XT_ARRAY_INT = 32, XT_ARRAY_DOUBLE = 33, XT_ARRAY_STR = 34, XT_ARRAY_BOOL_UA = 35, XT_ARRAY_BOOL = 36,
  XT_RAW = 37, XT_ARRAY_CPLX = 38, XT_UNKNOWN = 48,
  XT_LARGE = 64, XT_HAS_ATTR = 128,
};

constexpr int32_t NaInteiro = std::numeric_limits<int32_t>::min();

// The text of a zero-terminated string in `s` (up to its first zero).
std::string AteZero(std::string_view s) {
  const size_t z = s.find('\0');
  return std::string(s.substr(0, z));
}

// A type and length word (plus its high word with the LARGE flag) at the start of `s`.
struct TCabecalhoItem {
  uint8_t tipo;
  uint64_t tamanho;
  size_t tamanhoCabecalho;
};

TCabecalhoItem LerCabecalhoItem(std::string_view s, uint8_t flagLongo) {
  if (s.size() < 4) throw TErroQap("item truncado: cabeçalho incompleto");
  const uint32_t w = Le32(s.data());
  TCabecalhoItem c{static_cast<uint8_t>(w & 0xff), w >> 8, 4};
  if (c.tipo & flagLongo) {
    if (s.size() < 8) throw TErroQap("item truncado: cabeçalho longo incompleto");
    c.tamanho |= static_cast<uint64_t>(Le32(s.data() + 4)) << 24;
    c.tamanhoCabecalho = 8;
    c.tipo = static_cast<uint8_t>(c.tipo & ~flagLongo);
  }
  if (c.tamanho > s.size() - c.tamanhoCabecalho) throw TErroQap("item maior que a mensagem que o contém");
  return c;
}

class TLeitorValor {
 public:
  explicit TLeitorValor(int maximo) : maximo_(maximo) {}

  // Reads one value at the start of `s`; `consumidos` says how many bytes it took.
  TValor Ler(std::string_view s, size_t& consumidos, int nivel) {
    if (nivel > maximo_) throw TErroQap("valor aninhado fundo demais");
    const TCabecalhoItem c = LerCabecalhoItem(s, XT_LARGE);
    consumidos = c.tamanhoCabecalho + static_cast<size_t>(c.tamanho);
    std::string_view corpo = s.substr(c.tamanhoCabecalho, static_cast<size_t>(c.tamanho));
    const bool temAtributos = c.tipo & XT_HAS_ATTR;
    const uint8_t tipo = c.tipo & 63;
    TValor v;
    if (temAtributos) {
      size_t n = 0;
      v.atributos = std::make_shared<TValor>(Ler(corpo, n, nivel + 1));
      corpo.remove_prefix(n);
    }
    LerCorpo(v, tipo, corpo, nivel);
    return v;
  }

 private:
  void LerSequencia(TValor& v, std::string_view corpo, int nivel, bool rotulada) {
    while (!corpo.empty()) {
      size_t n = 0;
      TValor e = Ler(corpo, n, nivel + 1);
      corpo.remove_prefix(n);
      if (rotulada) {
        if (corpo.empty()) throw TErroQap("lista rotulada sem o rótulo do último elemento");
        TValor rotulo = Ler(corpo, n, nivel + 1);
        corpo.remove_prefix(n);
        v.nomes.push_back(rotulo.textos.empty() || !rotulo.textos[0] ? std::string() : *rotulo.textos[0]);
      }
      v.elementos.push_back(std::move(e));
    }
  }

  void LerCorpo(TValor& v, uint8_t tipo, std::string_view corpo, int nivel) {
    using T = TValor::TTipo;
    switch (tipo) {
      case XT_NULL:
        v.tipo = T::Nulo;
        return;
      case XT_S4:
        v.tipo = T::S4;
        return;
      case XT_INT:
      case XT_ARRAY_INT: {
        if (corpo.size() % 4) throw TErroQap("vetor de inteiros com tamanho que não é múltiplo de 4");
        v.tipo = T::Inteiros;
        for (size_t i = 0; i < corpo.size(); i += 4) {
          const auto x = static_cast<int32_t>(Le32(corpo.data() + i));
          v.inteiros.push_back(x == NaInteiro ? std::nullopt : std::optional<int32_t>(x));
        }
        return;
      }
      case XT_DOUBLE:
      case XT_ARRAY_DOUBLE:
        if (corpo.size() % 8) throw TErroQap("vetor de reais com tamanho que não é múltiplo de 8");
        v.tipo = T::Reais;
        for (size_t i = 0; i < corpo.size(); i += 8) v.reais.push_back(LeDouble(corpo.data() + i));
        return;
      case XT_ARRAY_CPLX:
        if (corpo.size() % 16) throw TErroQap("vetor de complexos com tamanho que não é múltiplo de 16");
        v.tipo = T::Complexos;
        for (size_t i = 0; i < corpo.size(); i += 8) v.complexos.push_back(LeDouble(corpo.data() + i));
        return;
      case XT_BOOL:
        v.tipo = T::Logicos;
        if (corpo.empty()) throw TErroQap("lógico sem valor");
        v.logicos.push_back(LogicoDe(static_cast<unsigned char>(corpo[0])));
        return;
      case XT_ARRAY_BOOL:
      case XT_RAW: {
        if (corpo.size() < 4) throw TErroQap("vetor sem a contagem de elementos");
        const uint32_t n = Le32(corpo.data());
        if (n > corpo.size() - 4) throw TErroQap("vetor com mais elementos que bytes");
        const std::string_view b = corpo.substr(4, n);
        if (tipo == XT_RAW) {
          v.tipo = T::Bytes;
          v.bytes.assign(b);
        } else {
          v.tipo = T::Logicos;
          for (unsigned char x : b) v.logicos.push_back(LogicoDe(x));
        }
        return;
      }
      case XT_ARRAY_BOOL_UA:
        v.tipo = T::Logicos;
        for (unsigned char x : corpo) v.logicos.push_back(LogicoDe(x));
        return;
      case XT_STR:
      case XT_SYMNAME:
      case XT_SYM:
        v.tipo = tipo == XT_STR ? T::Textos : T::Simbolo;
        if (tipo == XT_SYM && corpo.size() >= 4 && (static_cast<unsigned char>(corpo[0]) & 63) == XT_SYMNAME) {
          // Older servers wrap the name in an XT_SYMNAME value.
          size_t n = 0;
          TValor nome = Ler(corpo, n, nivel + 1);
          v.textos = nome.textos;
          return;
        }
        v.textos.push_back(AteZero(corpo));
        return;
      case XT_ARRAY_STR:
        v.tipo = T::Textos;
        LerTextos(v, corpo);
        return;
      case XT_VECTOR:
      case XT_VECTOR_EXP:
      case XT_VECTOR_STR:
      case XT_LIST_NOTAG:
      case XT_LANG_NOTAG:
        v.tipo = T::Lista;
        LerSequencia(v, corpo, nivel, false);
        return;
      case XT_LIST_TAG:
      case XT_LANG_TAG:
        v.tipo = T::ListaRotulada;
        LerSequencia(v, corpo, nivel, true);
        return;
      case XT_LIST:
      case XT_LANG:
        // Old servers' head/value/tag triple: read as a plain sequence.
        v.tipo = T::Lista;
        LerSequencia(v, corpo, nivel, false);
        return;
      case XT_CLOS:
        v.tipo = T::Closure;
        LerSequencia(v, corpo, nivel, false);
        return;
      case XT_UNKNOWN:
        v.tipo = T::Desconhecido;
        if (corpo.size() >= 4) v.tipoDesconhecido = static_cast<int>(Le32(corpo.data()));
        return;
      default:
        throw TErroQap("tipo de valor desconhecido: " + std::to_string(tipo));
    }
  }

  static std::optional<bool> LogicoDe(unsigned char x) {
    if (x == 0) return false;
    if (x == 1) return true;
    return std::nullopt;
  }

  // Zero-terminated strings, the whole padded with 0x01 to a multiple of 4; NA is a lone 0xff,
  // and a string that starts with 0xff has it doubled.
  static void LerTextos(TValor& v, std::string_view corpo) {
    size_t fim = corpo.size();
    while (fim > 0 && corpo[fim - 1] == '\x01') --fim;
    size_t i = 0;
    while (i < fim) {
      const size_t z = corpo.find('\0', i);
      if (z == std::string_view::npos || z >= fim) throw TErroQap("texto sem o zero final");
      std::string_view t = corpo.substr(i, z - i);
      if (t == "\xff")
        v.textos.push_back(std::nullopt);
      else if (t.size() >= 2 && t[0] == '\xff' && t[1] == '\xff')
        v.textos.push_back(std::string(t.substr(1)));
      else
        v.textos.push_back(std::string(t));
      i = z + 1;
    }
  }

  int maximo_;
};

std::string ItemValor(uint8_t tipo, const std::string& corpo) {
  std::string s;
  const uint64_t n = corpo.size();
  if (n > MaximoParametroCurto) {
    PorLe32(s, static_cast<uint32_t>(tipo | XT_LARGE) | static_cast<uint32_t>((n & 0xffffff) << 8));
    PorLe32(s, static_cast<uint32_t>(n >> 24));
  } else {
    PorLe32(s, static_cast<uint32_t>(tipo) | static_cast<uint32_t>(n << 8));
  }
  return s + corpo;
}

std::string CorpoDoValor(const TValor& v, uint8_t& tipo) {
  using T = TValor::TTipo;
  std::string c;
  switch (v.tipo) {
    case T::Nulo:
      tipo = XT_NULL;
      return c;
    case T::Inteiros:
      tipo = XT_ARRAY_INT;
      for (const auto& x : v.inteiros) PorLe32(c, static_cast<uint32_t>(x ? *x : NaInteiro));
      return c;
    case T::Reais:
      tipo = XT_ARRAY_DOUBLE;
      for (double d : v.reais) {
        uint64_t b;
        std::memcpy(&b, &d, sizeof b);
        PorLe32(c, static_cast<uint32_t>(b));
        PorLe32(c, static_cast<uint32_t>(b >> 32));
      }
      return c;
    case T::Logicos:
      tipo = XT_ARRAY_BOOL;
      PorLe32(c, static_cast<uint32_t>(v.logicos.size()));
      for (const auto& x : v.logicos) c.push_back(static_cast<char>(x ? (*x ? 1 : 0) : 2));
      while (c.size() % 4) c.push_back('\xff');
      return c;
    case T::Bytes:
      tipo = XT_RAW;
      PorLe32(c, static_cast<uint32_t>(v.bytes.size()));
      c += v.bytes;
      while (c.size() % 4) c.push_back('\0');
      return c;
    case T::Textos:
      tipo = XT_ARRAY_STR;
      for (const auto& t : v.textos) {
        if (!t) {
          c += "\xff";
        } else {
          if (t->find('\0') != std::string::npos) throw TErroQap("texto com byte nulo");
          if (!t->empty() && (*t)[0] == '\xff') c.push_back('\xff');
          c += *t;
        }
        c.push_back('\0');
      }
      while (c.size() % 4) c.push_back('\x01');
      return c;
    case T::Lista:
      tipo = XT_VECTOR;
      for (const TValor& e : v.elementos) c += CodificarValor(e);
      return c;
    case T::ListaRotulada:
      tipo = XT_LIST_TAG;
      for (size_t i = 0; i < v.elementos.size(); ++i) {
        c += CodificarValor(v.elementos[i]);
        std::string nome = i < v.nomes.size() ? v.nomes[i] : std::string();
        nome.push_back('\0');
        while (nome.size() % 4) nome.push_back('\0');
        c += ItemValor(XT_SYMNAME, nome);
      }
      return c;
    default:
      throw TErroQap("este tipo de valor não é enviado");
  }
}

}  // namespace

std::string CodificarValor(const TValor& v) {
  uint8_t tipo = 0;
  std::string corpo = CorpoDoValor(v, tipo);
  if (v.atributos) {
    corpo = CodificarValor(*v.atributos) + corpo;
    tipo |= XT_HAS_ATTR;
  }
  return ItemValor(tipo, corpo);
}

namespace {

// A value's or a parameter's type and length word, and the high word past 24 bits.
void PorCabecalho(std::string& s, uint8_t tipo, uint64_t n, uint8_t flagLongo) {
  if (n > MaximoParametroCurto) {
    PorLe32(s, static_cast<uint32_t>(tipo | flagLongo) | static_cast<uint32_t>((n & 0xffffff) << 8));
    PorLe32(s, static_cast<uint32_t>(n >> 24));
  } else {
    PorLe32(s, static_cast<uint32_t>(tipo) | static_cast<uint32_t>(n << 8));
  }
}

uint64_t ComCabecalho(uint64_t n) { return n + (n > MaximoParametroCurto ? 8 : 4); }

// A name and its zero, padded with zeros to a multiple of 4 (XT_SYMNAME's body).
uint64_t TamanhoNome(std::string_view nome) { return (nome.size() + 1 + 3) & ~uint64_t{3}; }

void PorSimbolo(std::string& s, std::string_view nome) {
  const uint64_t n = TamanhoNome(nome);
  PorCabecalho(s, XT_SYMNAME, n, XT_LARGE);
  s.append(nome);
  s.append(n - nome.size(), '\0');
}

}  // namespace

void CodificarBlocoComTexto(std::string& destino, uint32_t comando, std::string_view funcao, std::string_view texto,
                            std::string_view simbolo, std::string_view fim) {
  if (texto.find('\0') != std::string_view::npos) throw TErroQap("texto com byte nulo");
  // A text that starts with 0xff has it doubled (a lone 0xff is NA); then its zero, and 0x01
  // up to a multiple of 4.
  const bool ff = !texto.empty() && texto[0] == '\xff';
  const uint64_t corpoTexto = (texto.size() + ff + 1 + 3) & ~uint64_t{3};
  const uint64_t chamada = ComCabecalho(TamanhoNome(funcao)) + ComCabecalho(corpoTexto);
  const uint64_t corpo = ComCabecalho(TamanhoNome("{")) + ComCabecalho(chamada) + ComCabecalho(TamanhoNome(simbolo)) +
                         ComCabecalho(ComCabecalho(TamanhoNome(fim)));
  const uint64_t valor = ComCabecalho(corpo);
  const uint64_t dados = ComCabecalho(valor);
  destino.clear();
  destino.reserve(TamanhoCabecalho + dados);
  PorLe32(destino, comando);
  PorLe32(destino, static_cast<uint32_t>(dados & 0xffffffffu));
  PorLe32(destino, 0);
  PorLe32(destino, static_cast<uint32_t>(dados >> 32));
  PorCabecalho(destino, DT_SEXP, valor, DT_LARGE);
  PorCabecalho(destino, XT_LANG_NOTAG, corpo, XT_LARGE);
  PorSimbolo(destino, "{");
  PorCabecalho(destino, XT_LANG_NOTAG, chamada, XT_LARGE);
  PorSimbolo(destino, funcao);
  PorCabecalho(destino, XT_ARRAY_STR, corpoTexto, XT_LARGE);
  if (ff) destino.push_back('\xff');
  destino.append(texto);
  destino.push_back('\0');
  destino.append(corpoTexto - texto.size() - ff - 1, '\x01');
  PorSimbolo(destino, simbolo);
  PorCabecalho(destino, XT_LANG_NOTAG, ComCabecalho(TamanhoNome(fim)), XT_LARGE);
  PorSimbolo(destino, fim);
}

std::string Codificar(uint32_t comando, std::string_view dados, uint32_t id) {
  std::string s;
  s.reserve(TamanhoCabecalho + dados.size());
  PorLe32(s, comando);
  PorLe32(s, static_cast<uint32_t>(dados.size() & 0xffffffffu));
  PorLe32(s, id);
  PorLe32(s, static_cast<uint32_t>(static_cast<uint64_t>(dados.size()) >> 32));
  s.append(dados);
  return s;
}

std::string Parametro(uint8_t tipo, std::string_view conteudo) {
  std::string s;
  const uint64_t n = conteudo.size();
  if (n > MaximoParametroCurto) {
    PorLe32(s, static_cast<uint32_t>(tipo | DT_LARGE) | static_cast<uint32_t>((n & 0xffffff) << 8));
    PorLe32(s, static_cast<uint32_t>(n >> 24));
  } else {
    PorLe32(s, static_cast<uint32_t>(tipo) | static_cast<uint32_t>(n << 8));
  }
  s.append(conteudo);
  return s;
}

std::string ParametroTexto(std::string_view texto) {
  std::string corpo(texto);
  corpo.push_back('\0');
  while (corpo.size() % 4) corpo.push_back('\0');
  return Parametro(DT_STRING, corpo);
}

std::string ParametroBytes(std::string_view bytes) { return Parametro(DT_BYTESTREAM, bytes); }

std::string ParametroInteiro(int32_t valor) {
  std::string corpo;
  PorLe32(corpo, static_cast<uint32_t>(valor));
  return Parametro(DT_INT, corpo);
}

void TDecodificador::Acrescentar(const char* dados, size_t n) {
  if (inicio_ > 0 && inicio_ == buffer_.size()) {
    buffer_.clear();
    inicio_ = 0;
  }
  buffer_.append(dados, n);
}

std::optional<TMensagem> TDecodificador::Proxima() {
  const size_t disponivel = buffer_.size() - inicio_;
  if (disponivel < TamanhoCabecalho) return std::nullopt;
  const char* p = buffer_.data() + inicio_;
  const uint64_t tamanho = Le32(p + 4) | (static_cast<uint64_t>(Le32(p + 12)) << 32);
  if (tamanho > limite_)
    throw TErroQap("mensagem de " + std::to_string(tamanho) + " bytes, acima do limite de " + std::to_string(limite_));
  if (disponivel - TamanhoCabecalho < tamanho) return std::nullopt;
  TMensagem m;
  m.comando = Le32(p);
  m.id = Le32(p + 8);
  m.dados.assign(p + TamanhoCabecalho, static_cast<size_t>(tamanho));
  inicio_ += TamanhoCabecalho + static_cast<size_t>(tamanho);
  // Keeps the buffer from growing without end while messages stream in.
  if (inicio_ > (size_t{1} << 20) && inicio_ * 2 > buffer_.size()) {
    buffer_.erase(0, inicio_);
    inicio_ = 0;
  }
  return m;
}

std::optional<TIdentificacao> LerIdentificacao(std::string_view id) {
  if (id.size() < TamanhoIdentificacao || id.substr(0, 4) != "Rsrv" || id.substr(8, 4) != "QAP1") return std::nullopt;
  TIdentificacao r;
  r.versao = std::string(id.substr(4, 4));
  for (size_t i = 12; i + 4 <= TamanhoIdentificacao; i += 4) {
    const std::string_view a = id.substr(i, 4);
    if (a == "ARpt") {
      r.senhaTexto = true;
    } else if (a == "ARuc") {
      r.senhaCrypt = true;
    } else if (a[0] == 'K') {
      r.sal = std::string(a.substr(1, 2));
    } else if (a.substr(0, 3) == "TLS") {
      r.tls = true;
    } else if (a[0] == 'R' && a.substr(1).find_first_not_of("0123456789") == std::string_view::npos) {
      r.versaoR = std::string(a.substr(1));
    }
  }
  return r;
}

std::vector<TParametroLido> LerParametros(std::string_view dados) {
  std::vector<TParametroLido> r;
  while (!dados.empty()) {
    if (dados.size() >= 4 && dados.substr(0, 4) == std::string_view("\0\0\0\0", 4)) break;  // optional terminator
    const TCabecalhoItem c = LerCabecalhoItem(dados, DT_LARGE);
    r.push_back({c.tipo, dados.substr(c.tamanhoCabecalho, static_cast<size_t>(c.tamanho))});
    dados.remove_prefix(c.tamanhoCabecalho + static_cast<size_t>(c.tamanho));
  }
  return r;
}

const TValor* TValor::Atributo(std::string_view nome) const {
  if (!atributos) return nullptr;
  for (size_t i = 0; i < atributos->nomes.size() && i < atributos->elementos.size(); ++i)
    if (atributos->nomes[i] == nome) return &atributos->elementos[i];
  return nullptr;
}

TValor LerValor(std::string_view conteudo, int profundidadeMaxima) {
  TLeitorValor leitor(profundidadeMaxima);
  size_t n = 0;
  return leitor.Ler(conteudo, n, 0);
}

TValor ValorDaResposta(std::string_view dados) {
  for (const TParametroLido& p : LerParametros(dados))
    if (p.tipo == DT_SEXP) return LerValor(p.conteudo);
  throw TErroQap("resposta sem valor");
}

}  // namespace qap
