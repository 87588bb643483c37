#pragma once
// Start-up seen from outside the program: a private X server, and a watcher of its damage that
// says when a process's top-level window has been painted whole for the first time (the union
// of the rectangles the server reports as drawn covers the window), as a user would see it.
#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Medidas.h"

// Xvfb on a free display for the life of the object, 1280x1024, no TCP.
class TXvfb {
 public:
  TXvfb();
  ~TXvfb();
  TXvfb(const TXvfb&) = delete;
  TXvfb& operator=(const TXvfb&) = delete;
  const std::string& Tela() const { return tela_; }  // ":N"

 private:
  pid_t pid_ = -1;
  std::string tela_;
};

class TVigiaPintura {
 public:
  // Watches every top-level window made on `tela` from now on.
  explicit TVigiaPintura(const std::string& tela);
  ~TVigiaPintura();
  TVigiaPintura(const TVigiaPintura&) = delete;
  TVigiaPintura& operator=(const TVigiaPintura&) = delete;

  // The moment a top-level window of `pid` (its _NET_WM_PID) of at least the given size was
  // first painted whole (or the fraction `parte` of it: a window partly under another one of
  // its own is never drawn there); with `tambem`, the first moment both that had happened and
  // `tambem` held (polled every few milliseconds). Nothing after `segundos`.
  std::optional<Relogio::time_point> Esperar(pid_t pid, double segundos, const std::function<bool()>& tambem = {},
                                             double parte = 1.0, int minLargura = 300, int minAltura = 200);

  // Asks every mapped dialog of `pid` (a top-level window with WM_TRANSIENT_FOR) to close, as
  // its title bar's close button would (WM_DELETE_WINDOW); each one once. How many were asked.
  int FecharDialogos(pid_t pid);

 private:
  struct TJanela;
  double parte_ = 1.0;
  void Tratar(void* evento);
  pid_t PidDe(uint32_t janela);

  struct TConexao;
  std::unique_ptr<TConexao> x_;
  std::map<uint32_t, std::unique_ptr<TJanela>> janelas_;
};
