// Start-up work done ahead on a thread of its own.
#pragma once

#include <functional>
#include <thread>

// One job that only brings forward what the program would do anyway (so without a thread to
// spare it is simply not done), run while the program gets on with the rest of its start.
// Waited for when it is no longer needed, or when the object ends.
class TPreparo {
 public:
  explicit TPreparo(std::function<void()> trabalho);
  ~TPreparo() { Esperar(); }
  TPreparo(const TPreparo&) = delete;
  TPreparo& operator=(const TPreparo&) = delete;

  void Esperar();

 private:
  std::thread thread_;
};

// Loads the font configuration and its caches, which the window's first text would otherwise
// wait several milliseconds for. Needs no display: it can run before the application object
// connects to one.
void LerConfiguracaoDeFontes();
