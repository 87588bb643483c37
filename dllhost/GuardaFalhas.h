#pragma once
// Calls into plug-in code that may fault, throw or try to end the program. Hardware faults
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL) are caught with handlers installed only for the duration of
// the call and jumped out of; the handlers and the alternate signal stack in place before are
// restored afterwards. exit, _exit, quick_exit and _Exit called on the calling thread during
// the call return to the guard instead (the program exports its own, see InterceptaSaida.c).
#include <optional>
#include <string>
#include <type_traits>

// Calls chamada(dados). Returns nothing when it returned normally, otherwise what went wrong
// ("sinal SIGSEGV (acesso inválido à memória)", "exceção: <what>",
// "o plug-in tentou encerrar o programa (exit(0))"). The frames between this
// call and a fault are abandoned without unwinding, so `chamada` must hold no object with a
// destructor while it is inside plug-in code.
std::optional<std::string> ChamarProtegido(void (*chamada)(void*), void* dados);

// The same for a callable, e.g. a lambda that calls one export.
template <typename F>
std::optional<std::string> Proteger(F&& funcao) {
  return ChamarProtegido([](void* f) { (*static_cast<std::remove_reference_t<F>*>(f))(); },
                         &funcao);
}

// While it lives, the innermost guarded call of this thread catches nothing: for the program's
// own code running inside a guarded call, such as a plug-in's call into R, whose wait processes
// the program's events. A fault or an exit there is not the plug-in's, and jumping back to its
// guard would abandon the program's frames half way (a request to R left in flight for good);
// it ends the program as it would anywhere else. A guarded call made meanwhile guards itself.
class TForaDaGuarda {
 public:
  TForaDaGuarda() noexcept;
  ~TForaDaGuarda();
  TForaDaGuarda(const TForaDaGuarda&) = delete;
  TForaDaGuarda& operator=(const TForaDaGuarda&) = delete;

 private:
  void* ponto_;
  int processo_;
};

// Called by the program's exit functions (InterceptaSaida.c) before they hand over to the C
// library's, with the function's name: inside a guarded call on this thread it jumps back to
// the guard and does not return. Elsewhere it returns, after writing the files prepared for an
// unexpected end when the caller is not the main thread (only a plug-in's thread ends the
// program from there).
extern "C" void SaidaInterceptada(const char* funcao, int status) noexcept;
