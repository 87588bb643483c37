/* Faults in every way memory can: two entries whose Executa write through a null pointer or
 * overflow the stack, and a third GetLink that writes through a null pointer itself. */
#include <stdint.h>

#include "ondrix_plugin.h"

static volatile intptr_t nulo = 0;

static int Recursiva(volatile int n) {
  volatile char bloco[4096];
  bloco[0] = (char)n;
  return Recursiva(n + 1) + bloco[0];
}

ONDRIX_PLUGIN_EXPORT void GetLink(int32_t index, const char **name, const char **doc, uint8_t *ok) {
  if (index == 0) {
    *name = "Escreve no nada";
    *doc = "";
    *ok = 1;
  } else if (index == 1) {
    *name = "Estoura a pilha";
    *doc = "";
    *ok = 1;
  } else {
    *(volatile int *)nulo = 1;
  }
}

ONDRIX_PLUGIN_EXPORT void Executa(int32_t index) {
  if (index == 0) *(volatile int *)nulo = 1;
  (void)Recursiva(index);
}
