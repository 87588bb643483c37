#include "Preparo.h"

#include <fontconfig/fontconfig.h>

#include <system_error>
#include <utility>

TPreparo::TPreparo(std::function<void()> trabalho) {
  try {
    thread_ = std::thread(std::move(trabalho));
  } catch (const std::system_error&) {
    // No thread to spare: the work is done when it is needed, as it would be anyway.
  }
}

void TPreparo::Esperar() {
  if (thread_.joinable()) thread_.join();
}

void LerConfiguracaoDeFontes() {
  // The library keeps one configuration for the process and loads it once, whichever thread
  // asks first: Qt's font database finds it loaded.
  FcInit();
}
