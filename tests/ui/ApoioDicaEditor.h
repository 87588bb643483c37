#pragma once
// What the documentation-panel and editor tests share: a fresh program folder per test,
// archives written at test time, and bounded waits on the event loop.
#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QVariant>
#include <QWebEngineView>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ZipTeste.h"
#include "uDefOndrix.h"

namespace apoio {

namespace fs = std::filesystem;

inline std::string Ler(const std::string& caminho) {
  std::ifstream entrada(caminho, std::ios::binary);
  if (!entrada) throw std::runtime_error("teste: não abre " + caminho);
  return {std::istreambuf_iterator<char>(entrada), std::istreambuf_iterator<char>()};
}

inline void Escrever(const std::string& caminho, const std::string& conteudo) {
  std::ofstream saida(caminho, std::ios::binary | std::ios::trunc);
  saida << conteudo;
  if (!saida) throw std::runtime_error("teste: não grava " + caminho);
}

// A unique folder laid out as the program's: <raiz>ondrix is the "executable", so the program's
// folders are <raiz>plugins/, <raiz>plugins/Temp/ and <raiz>workspace/.
class TProgramaTeste {
 public:
  TProgramaTeste() {
    static std::atomic<int> contador{0};
    std::random_device aleatorio;
    raiz_ = (fs::temp_directory_path() / ("ondrix-ui-" + std::to_string(::getpid()) + "-" +
                                          std::to_string(contador++) + "-" + std::to_string(aleatorio())))
                .string() +
            "/";
    fs::create_directories(raiz_);
    InicializarPastas(raiz_ + "ondrix");
    fs::create_directories(PastaTemp);
    fs::create_directories(PastaWorkspace);
  }
  ~TProgramaTeste() {
    FinalizarPastas();
    std::error_code ignorado;
    fs::remove_all(raiz_, ignorado);
  }
  TProgramaTeste(const TProgramaTeste&) = delete;
  TProgramaTeste& operator=(const TProgramaTeste&) = delete;

  const std::string& Raiz() const { return raiz_; }
  // A new empty folder below the root, ending with '/'.
  std::string Pasta(const std::string& nome) const {
    fs::create_directories(raiz_ + nome);
    return raiz_ + nome + "/";
  }

 private:
  std::string raiz_;
};

using TMembro = std::pair<std::string, std::string>;

inline void EscreverZip(const std::string& caminho, const std::vector<TMembro>& membros) {
  EscreverZipDeTeste(caminho, membros);
}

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

// The value of a script run in the page, or nothing when it did not answer in time.
inline std::optional<QVariant> Js(QWebEngineView* vista, const QString& script, int limiteMs = 30000) {
  auto resposta = std::make_shared<std::optional<QVariant>>();
  vista->page()->runJavaScript(script, [resposta](const QVariant& valor) { *resposta = valor; });
  if (!Esperar([&] { return resposta->has_value(); }, limiteMs)) return std::nullopt;
  return **resposta;
}

}  // namespace apoio
