#include "RCom.h"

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
  Execute("setwd(\"" + LiteralR(WorkDir) + "\")");
}

void TRConnector::SourceFile(const std::string& arquivo) {
  std::string caminho = WorkDir + arquivo;
  std::error_code ec;
  if (!std::filesystem::exists(caminho, ec)) throw std::runtime_error("File " + caminho + " not found");
  try {
    Execute("source(\"" + LiteralR(caminho) + "\")");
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
