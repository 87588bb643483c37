// The font configuration read on a thread of its own at start-up.
#pragma once

#include <thread>

// Loading the font configuration and its caches takes several milliseconds, and the window's
// first text waits for it. Begun before the application object connects to the display (which
// needs no fonts), it is read by the time the window is built. Waits for it when it ends.
class TPreparoFontes {
 public:
  TPreparoFontes();
  ~TPreparoFontes();
  TPreparoFontes(const TPreparoFontes&) = delete;
  TPreparoFontes& operator=(const TPreparoFontes&) = delete;

 private:
  std::thread leitura_;
};
