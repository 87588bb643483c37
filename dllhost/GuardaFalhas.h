#pragma once
// Calls into plug-in code that may fault or throw. Hardware faults (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL) are caught with handlers installed only for the duration of the call and jumped out
// of; the handlers and the alternate signal stack in place before are restored afterwards.
#include <optional>
#include <string>
#include <type_traits>

// Calls chamada(dados). Returns nothing when it returned normally, otherwise what went wrong
// ("sinal SIGSEGV (acesso inválido à memória)", "exceção: <what>"). The frames between this
// call and a fault are abandoned without unwinding, so `chamada` must hold no object with a
// destructor while it is inside plug-in code.
std::optional<std::string> ChamarProtegido(void (*chamada)(void*), void* dados);

// The same for a callable, e.g. a lambda that calls one export.
template <typename F>
std::optional<std::string> Proteger(F&& funcao) {
  return ChamarProtegido([](void* f) { (*static_cast<std::remove_reference_t<F>*>(f))(); },
                         &funcao);
}
