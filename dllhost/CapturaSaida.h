#pragma once
// What plug-in code writes to the program's standard output and error, taken from the
// terminal (which a desktop user never sees) and handed to a receiver: the output panel.
#include <functional>
#include <memory>
#include <string_view>

#include "STATCONNECTORSRVLib_TLB.h"

using TReceptorSaida = std::function<void(TCanalSaida, std::string_view)>;

// Where captured text goes from now on; empty (the default) captures nothing, so plug-in
// output stays on the terminal. Called on the main thread.
void DefinirReceptorSaidaPlugins(TReceptorSaida receptor);

// While one is alive on the main thread, descriptors 1 and 2 are pipes drained by a thread of
// its own, so a plug-in that writes more than a pipe holds never blocks. The destructor flushes
// the C library's buffers, puts the descriptors back as they were (a closed one closed again)
// and hands over what is left. Text reaches the receiver on the main thread only: at
// Entregar and at the end, in the order it was read, split only between whole UTF-8 characters.
// A second one while the first lives captures nothing itself; so does one that cannot set up
// its pipes. Whatever the process writes meanwhile is taken, the program's own diagnostics too.
class TCapturaSaida {
 public:
  TCapturaSaida();
  ~TCapturaSaida();
  TCapturaSaida(const TCapturaSaida&) = delete;
  TCapturaSaida& operator=(const TCapturaSaida&) = delete;

  bool Ativa() const { return estado_ != nullptr; }
  // Hands over everything written so far, stdio buffers included.
  void Entregar();
  // Entregar on the capture alive now, if any: before a plug-in's call into R, so that what it
  // printed comes before what R prints.
  static void EntregarAtual();

  // Kept unhanded at most, in bytes; beyond it the oldest text is dropped (the panel keeps less).
  static constexpr size_t LimitePendente = size_t{8} << 20;

 private:
  struct TEstado;
  void Entregar(bool final);
  std::unique_ptr<TEstado> estado_;
};
