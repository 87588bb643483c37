#pragma once
// What the documentation-panel and editor tests share: a fresh program folder per test,
// archives written at test time, and bounded waits on the event loop.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QVariant>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Arquivos.h"
#include "Programa.h"
#include "Zip.h"
#include "uDefOndrix.h"

namespace apoio {

namespace fs = std::filesystem;

// A unique folder laid out as the program's: <raiz>ondrix is the "executable", so the program's
// folders are <raiz>plugins/, <raiz>plugins/Temp/ and <raiz>workspace/.
class TProgramaTeste {
 public:
  TProgramaTeste() {
    fs::create_directories(PastaTemp);
    fs::create_directories(PastaWorkspace);
  }

  const std::string& Raiz() const { return tmp_.Caminho(); }
  // A new empty folder below the root, ending with '/'.
  std::string Pasta(const std::string& nome) const {
    fs::create_directories(Raiz() + nome);
    return Raiz() + nome + "/";
  }

 private:
  TPastaTemporaria tmp_;
  TPrograma programa_{tmp_.Caminho() + "ondrix", TModulos::Pastas};
};

// Runs the event loop until `pronto` holds or `limiteMs` has passed; true when it held.
inline bool Esperar(const std::function<bool()>& pronto, int limiteMs = 30000) {
  QElapsedTimer relogio;
  relogio.start();
  while (!pronto()) {
    if (relogio.elapsed() > limiteMs) return false;
    QEventLoop laco;
    QTimer::singleShot(10, &laco, &QEventLoop::quit);
    laco.exec();
  }
  return true;
}

// Waits for the view's next load to finish; true when it finished and succeeded.
class TEsperaCarga {
 public:
  explicit TEsperaCarga(QWebEngineView* vista) {
    QObject::connect(vista, &QWebEngineView::loadFinished, &contexto_, [this](bool ok) { resultado_ = ok; });
  }
  bool Esperar(int limiteMs = 30000) {
    const bool terminou = apoio::Esperar([this] { return resultado_.has_value(); }, limiteMs);
    const bool ok = terminou && *resultado_;
    resultado_.reset();
    return ok;
  }

 private:
  QObject contexto_;
  std::optional<bool> resultado_;
};

// The value of a script run in the page, or nothing when it did not answer in time. It runs in
// the application's own world, which sees the page's DOM and works with the page's scripts off.
inline std::optional<QVariant> Js(QWebEngineView* vista, const QString& script, int limiteMs = 30000) {
  auto resposta = std::make_shared<std::optional<QVariant>>();
  vista->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                               [resposta](const QVariant& valor) { *resposta = valor; });
  if (!Esperar([&] { return resposta->has_value(); }, limiteMs)) return std::nullopt;
  return **resposta;
}

}  // namespace apoio
