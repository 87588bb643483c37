#include "AmbienteWeb.h"

#include <glob.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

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

// A render node is what any GPU driver of this kernel gives a process to draw with; without
// one OpenGL is Mesa's software rasteriser, heavier than Chromium's own software path.
bool TemNoDeGpu() {
  glob_t nos{};
  bool tem = false;
  if (::glob("/dev/dri/renderD*", 0, nullptr, &nos) == 0)
    for (size_t i = 0; i < nos.gl_pathc && !tem; ++i) tem = ::access(nos.gl_pathv[i], R_OK | W_OK) == 0;
  ::globfree(&nos);
  return tem;
}

}  // namespace

bool SemGpu() {
  static const bool sem = SemTela() || !TemNoDeGpu();
  return sem;
}

void PrepararAmbienteWebEngine() {
  static bool preparado = false;
  if (preparado) return;
  preparado = true;

  const char* atuais = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  std::string flags = atuais ? atuais : "";
  auto acrescentar = [&flags](const std::string& flag) {
    if (TemFlag(flags, flag)) return;
    if (!flags.empty()) flags += ' ';
    flags += flag;
  };
  if (::geteuid() == 0) {
    acrescentar("--no-sandbox");
    // The zygotes exist to start sandboxed helpers; with no sandbox the renderer is started
    // directly, and the two idle zygotes (50 MiB each) are not made.
    acrescentar("--no-zygote");
  }
  if (SemGpu()) acrescentar("--disable-gpu");
  // WebRTC opens its own sockets, which no request guard sees: with no proxy, none at all.
  acrescentar("--force-webrtc-ip-handling-policy=disable_non_proxied_udp");
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
}
