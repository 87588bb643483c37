/* Executa(index) faults in one of several ways, chosen by the index. */
#define _POSIX_C_SOURCE 200809L
#include <stdint.h>
#include <stdio.h>
#include <sys/mman.h>

#include "ondrix_plugin.h"

static volatile intptr_t nenhum_endereco = 0;
static volatile int zero = 0;
static volatile int resultado;
static volatile int sempre = 1;

static int Recursar(int profundidade) {
  volatile char quadro[1024];
  quadro[0] = (char)profundidade;
  if (sempre) return Recursar(profundidade + 1) + quadro[0];
  return quadro[0];
}

ONDRIX_PLUGIN_EXPORT void GetLink(int32_t index, const char **name, const char **doc, uint8_t *ok) {
  static const char *const nomes[] = {"Memória", "Divisão", "Instrução", "Barramento", "Pilha"};
  if (index >= 0 && index < 5) {
    *name = nomes[index];
    *doc = "";
    *ok = 1;
  }
}

ONDRIX_PLUGIN_EXPORT void Executa(int32_t index) {
  switch (index) {
    case 0: /* SIGSEGV */
      *(volatile int *)nenhum_endereco = 1;
      break;
    case 1: /* SIGFPE */
      resultado = resultado / zero;
      break;
    case 2: /* SIGILL */
      __builtin_trap();
      break;
    case 3: { /* SIGBUS: a mapped page past the end of an empty file */
      FILE *vazio = tmpfile();
      volatile char *pagina;
      if (!vazio) break;
      pagina = mmap(NULL, 4096, PROT_READ, MAP_SHARED, fileno(vazio), 0);
      if (pagina != MAP_FAILED) resultado = pagina[0];
      break;
    }
    case 4: /* stack overflow: needs the handler to run on another stack */
      resultado = Recursar(0);
      break;
    default:
      break;
  }
}
