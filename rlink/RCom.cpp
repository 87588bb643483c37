#include "RCom.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "Utf8.h"
#include "uDefOndrix.h"

std::unique_ptr<TRConnector> ConectorR;

void InicializarRCom() { ConectorR.reset(); }

void FinalizarRCom() { ConectorR.reset(); }

std::string LiteralR(const std::string& texto) {
  static const char hex[] = "0123456789abcdef";
  std::string r;
  r.reserve(texto.size() + 2);
  for (size_t i = 0; i < texto.size();) {
    const char c = texto[i];
    const size_t n = SequenciaUtf8(texto, i);
    if (n == 0) {
      // R's parser refuses a byte that is not UTF-8 inside a literal; written as \xNN it is
      // that byte again, so a folder named in another encoding is still that folder.
      const auto b = static_cast<unsigned char>(c);
      r += "\\x";
      r.push_back(hex[b >> 4]);
      r.push_back(hex[b & 0xF]);
      ++i;
      continue;
    }
    if (c == '\\' || c == '"') r.push_back('\\');
    r.append(texto, i, n);
    i += n;
  }
  return r;
}

TRConnector::TRConnector(void* /*owner*/) { Iniciar(); }

TRConnector::TRConnector(std::unique_ptr<IStatConnector> servidor) : TStatConnector(std::move(servidor)) {
  Iniciar();
}

void TRConnector::Iniciar() {
  InitConnector("R");
  SetWorkDir(PastaAplicacao);
}

TRConnector::~TRConnector() {
  // Closing R's graphics windows first; R may already be gone, or stopped, and a destructor
  // must neither throw nor wait without end.
  if (IControleServidor* controle = Controle()) controle->BeginRelease();
  try {
    Execute("graphics.off()");
  } catch (const std::exception&) {
  }
  try {
    CloseConnector();
  } catch (const std::exception&) {
  }
}

void TRConnector::SetWorkDir(const std::string& pasta) {
  // A '\' is an ordinary character of a folder name here, not a separator: turning it into '/'
  // would name another folder.
  WorkDir = pasta;
  if (WorkDir.empty() || WorkDir.back() != '/') WorkDir += '/';
  IControleServidor* controle = Controle();
  WorkDirR = controle ? controle->PastaParaR(WorkDir) : WorkDir;
  Execute("setwd(\"" + LiteralR(WorkDirR) + "\")");
}

void TRConnector::SourceFile(const std::string& arquivo) {
  std::string caminho = WorkDir + arquivo;
  std::error_code ec;
  if (!std::filesystem::exists(caminho, ec)) throw std::runtime_error("File " + caminho + " not found");
  try {
    Execute("source(\"" + LiteralR(WorkDirR + arquivo) + "\")");
  } catch (const TErroComandoR& e) {
    throw TErroComandoR("Error sourcing " + caminho + " to R", e.MensagemR());
  }
}

void TRConnector::Execute(const std::string& comando) {
  try {
    EvaluateNoReturn(comando);
  } catch (const std::exception& e) {
    // The server's description is R's own message for the failed command.
    throw TErroComandoR("Error EvaluateNoReturn \"" + comando + "\"", e.what());
  }
}

std::vector<std::optional<std::string>> TRConnector::Consultar(const std::string& codigo) {
  try {
    return Query(codigo);
  } catch (const std::exception& e) {
    throw TErroComandoR("Error Query \"" + codigo + "\"", e.what());
  }
}

void TRConnector::Define(const std::string& nome, const TListaR& valores) {
  IControleServidor* controle = Controle();
  std::string erro = "this R server cannot define values";
  if (controle && controle->DefineList(nome, valores, erro)) return;
  throw TErroComandoR("Error defining " + nome, erro);
}

namespace {

// A literal that reads as one line: control characters escaped too.
std::string TextoR(const std::string& texto) {
  static const char hex[] = "0123456789abcdef";
  std::string r = "\"";
  for (const char c : LiteralR(texto)) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\n') r += "\\n";
    else if (c == '\t') r += "\\t";
    else if (c == '\r') r += "\\r";
    else if (b < 0x20 || b == 0x7f) {
      r += "\\x";
      r.push_back(hex[b >> 4]);
      r.push_back(hex[b & 0xF]);
    } else r.push_back(c);
  }
  return r + "\"";
}

std::string NumeroR(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  char buf[64];
  const auto fim = std::to_chars(buf, buf + sizeof buf, x).ptr;  // the shortest that reads back
  return std::string(buf, fim);
}

template <class T, class F>
std::string Vetor(const std::vector<T>& v, const char* vazio, F&& um) {
  if (v.empty()) return vazio;
  if (v.size() == 1) return um(v[0]);
  std::string r = "c(";
  for (size_t i = 0; i < v.size(); ++i) r += (i ? ", " : "") + um(v[i]);
  return r + ")";
}

bool NomeSintatico(const std::string& n) {
  auto letra = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto digito = [](char c) { return c >= '0' && c <= '9'; };
  if (n.empty() || !(letra(n[0]) || n[0] == '.')) return false;
  if (n[0] == '.' && n.size() > 1 && digito(n[1])) return false;
  for (const char c : n)
    if (!(letra(c) || digito(c) || c == '.' || c == '_')) return false;
  static const char* const reservadas[] = {"if", "else", "repeat", "while", "function", "for", "next", "break",
                                           "TRUE", "FALSE", "NULL", "Inf", "NaN", "NA", "NA_integer_", "NA_real_",
                                           "NA_character_", "NA_complex_", "in", "..."};
  for (const char* r : reservadas)
    if (n == r) return false;
  return true;
}

std::string NomeR(const std::string& n) {
  if (NomeSintatico(n)) return n;
  std::string r = "`";
  for (const char c : n) {
    if (c == '`' || c == '\\') r.push_back('\\');
    r.push_back(c);
  }
  return r + "`";
}

}  // namespace

std::string AtribuicaoR(const std::string& nome, const TListaR& valores) {
  std::string r = NomeR(nome) + " <- list(";
  for (size_t i = 0; i < valores.size(); ++i) {
    const TValorR& v = valores[i].valor;
    std::string valor;
    switch (v.tipo) {
      case TValorR::TTipo::Nulo: valor = "NULL"; break;
      case TValorR::TTipo::Logico:
        valor = Vetor(v.inteiros, "logical(0)", [](int32_t x) { return std::string(x ? "TRUE" : "FALSE"); });
        break;
      case TValorR::TTipo::Inteiro:
        valor = Vetor(v.inteiros, "integer(0)",
                      [](int32_t x) { return x == INT32_MIN ? std::string("NA_integer_") : std::to_string(x) + "L"; });
        break;
      case TValorR::TTipo::Numerico: valor = Vetor(v.numeros, "numeric(0)", NumeroR); break;
      case TValorR::TTipo::Texto: valor = Vetor(v.textos, "character(0)", TextoR); break;
    }
    r += (i ? ",\n  " : "\n  ") + NomeR(valores[i].nome) + " = " + valor;
  }
  return r + (valores.empty() ? ")" : "\n)");
}
