/*
 * The program's own exit, _exit, quick_exit and _Exit. The executable exports them (see
 * CMakeLists.txt), so a plug-in's calls bind here before the C library's: inside a guarded call
 * they return to the guard instead of ending the program. Everywhere else they hand over to the
 * C library's functions, found once at start-up, so a forked child's _exit stays
 * async-signal-safe.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

void SaidaInterceptada(const char *funcao, int status);

typedef void (*Saida)(int);
static Saida exit_libc, _exit_libc, quick_exit_libc, _Exit_libc;

static Saida Proxima(const char *nome) { return (Saida)dlsym(RTLD_NEXT, nome); }

__attribute__((constructor)) static void ResolverSaidas(void) {
  exit_libc = Proxima("exit");
  _exit_libc = Proxima("_exit");
  quick_exit_libc = Proxima("quick_exit");
  _Exit_libc = Proxima("_Exit");
}

static _Noreturn void Terminar(Saida funcao, int status) {
  if (funcao) funcao(status);
  syscall(SYS_exit_group, status);
  for (;;) pause();
}

void exit(int status) {
  SaidaInterceptada("exit", status);
  Terminar(exit_libc ? exit_libc : Proxima("exit"), status);
}

void _exit(int status) {
  SaidaInterceptada("_exit", status);
  Terminar(_exit_libc, status);
}

void quick_exit(int status) {
  SaidaInterceptada("quick_exit", status);
  Terminar(quick_exit_libc ? quick_exit_libc : Proxima("quick_exit"), status);
}

void _Exit(int status) {
  SaidaInterceptada("_Exit", status);
  Terminar(_Exit_libc, status);
}
