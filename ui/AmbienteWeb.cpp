#include "AmbienteWeb.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QWebEngineUrlScheme>
#include <cstdlib>
#include <sstream>
#include <string>

#include "EsquemaDoc.h"

namespace {

bool TemFlag(const std::string& flags, const std::string& flag) {
  std::istringstream palavras(flags);
  for (std::string palavra; palavras >> palavra;)
    if (palavra == flag) return true;
  return false;
}

bool SemTela() {
  const char* plataforma = std::getenv("QT_QPA_PLATFORM");
  if (plataforma && std::string(plataforma).starts_with("offscreen")) return true;
  return !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY");
}

}  // namespace

void PrepararAmbienteWebEngine() {
  static bool preparado = false;
  if (preparado) return;
  preparado = true;

  QWebEngineUrlScheme esquema(TEsquemaDoc::Nome);
  esquema.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure, so its pages count as a secure context; not local: a local scheme may read file: URLs
  // where the engine lets local content, and a page of ours must never be able to.
  esquema.setFlags(QWebEngineUrlScheme::SecureScheme);
  QWebEngineUrlScheme::registerScheme(esquema);

  const char* atuais = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  std::string flags = atuais ? atuais : "";
  auto acrescentar = [&flags](const std::string& flag) {
    if (TemFlag(flags, flag)) return;
    if (!flags.empty()) flags += ' ';
    flags += flag;
  };
  if (::geteuid() == 0) acrescentar("--no-sandbox");
  if (SemTela()) acrescentar("--disable-gpu");
  // WebRTC opens its own sockets, which no request guard sees: with no proxy, none at all.
  acrescentar("--force-webrtc-ip-handling-policy=disable_non_proxied_udp");
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);

  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
