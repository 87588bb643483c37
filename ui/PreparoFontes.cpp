#include "PreparoFontes.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

TPreparoFontes::TPreparoFontes() {
  // The library keeps one configuration for the process and loads it once, whichever thread
  // asks first: Qt's font database finds it loaded.
  try {
    leitura_ = std::thread([] { FcInit(); });
  } catch (const std::system_error&) {
    // No thread to spare: Qt reads it itself when it needs it.
  }
}

TPreparoFontes::~TPreparoFontes() {
  if (leitura_.joinable()) leitura_.join();
}
