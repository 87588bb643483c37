#include "VisorDoc.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QOpenGLContext>
#include <stdexcept>
#include <string>

#include "AmbienteWeb.h"
#include "BibliotecaPrograma.h"

QT_BEGIN_NAMESPACE
// Qt Gui's own hook, the one Qt::AA_ShareOpenGLContexts uses at start-up.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace {

// The engine expects the context it shares its frames through to exist when it loads, which
// Qt::AA_ShareOpenGLContexts would have made, with the GL driver behind it, at start-up. It is
// made here instead. Without a GPU the engine draws in software and never uses it: a context
// that is never created stands in, and no GL library is loaded.
void PrepararContextoCompartilhado() {
  if (QOpenGLContext::globalShareContext()) return;
  auto* contexto = new QOpenGLContext(QCoreApplication::instance());
  if (!SemGpu()) contexto->create();
  qt_gl_set_global_share_context(contexto);
}

TCriarVisorDoc Fabrica() {
  static const TCriarVisorDoc fabrica = [] {
    PrepararContextoCompartilhado();
    // Beside the program first (the bundle, the installed folder); then by name, through the
    // executable's search path (the tests, which may have it linked already).
    std::string erro;
    void* biblioteca = AbrirBibliotecaDoPrograma(BibliotecaWeb, BibliotecaWeb, erro);
    if (!biblioteca) throw std::runtime_error("Não foi possível carregar o visualizador de documentação: " + erro);
    auto* simbolo = reinterpret_cast<TCriarVisorDoc>(::dlsym(biblioteca, NomeCriarVisorDoc));
    if (!simbolo) throw std::runtime_error(std::string(BibliotecaWeb) + " sem " + NomeCriarVisorDoc);
    return simbolo;  // never closed: the engine stays for the life of the process
  }();
  return fabrica;
}

}  // namespace

std::unique_ptr<TVisorDoc> CriarVisorDoc(const std::string& pasta, QWidget* pai) {
  return std::unique_ptr<TVisorDoc>(Fabrica()(pasta.c_str(), pai));
}
