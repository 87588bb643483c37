/* Tries to end the program: Executa(index) calls one of the C library's exit functions, or
 * forks a child that ends with _exit; GetLink(1) calls exit. */
#define _POSIX_C_SOURCE 200809L
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ondrix_plugin.h"

static int execucoes_completas;
static int status_do_filho = -1;

ONDRIX_PLUGIN_EXPORT void GetLink(int32_t index, const char **name, const char **doc, uint8_t *ok) {
  if (index == 0) {
    *name = "Sai";
    *doc = "";
    *ok = 1;
  } else if (index == 1) {
    exit(2);
  }
}

ONDRIX_PLUGIN_EXPORT void Executa(int32_t index) {
  switch (index) {
    case 0:
      exit(0);
    case 1:
      _exit(3);
    case 2:
      quick_exit(4);
    case 3:
      _Exit(5);
    case 4: { /* the child's _exit is the child's own end, not a return to the parent's guard */
      pid_t filho = fork();
      int status = 0;
      if (filho == 0) _exit(7);
      if (filho > 0 && waitpid(filho, &status, 0) == filho && WIFEXITED(status))
        status_do_filho = WEXITSTATUS(status);
      break;
    }
    default:
      break;
  }
  ++execucoes_completas;
}

ONDRIX_PLUGIN_EXPORT int Saida_Completas(void) { return execucoes_completas; }
ONDRIX_PLUGIN_EXPORT int Saida_StatusDoFilho(void) { return status_do_filho; }
