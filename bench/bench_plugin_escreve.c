/* The native plug-in of the output benchmark: Executa(0) writes nothing, Executa(1) writes
 * 8 MiB to standard output in 4 KiB writes. */
#include <string.h>
#include <unistd.h>

#include "ondrix_plugin.h"

ONDRIX_PLUGIN_EXPORT void Executa(int32_t index) {
  static char bloco[4096];
  int i;
  if (index != 1) return;
  memset(bloco, 'x', sizeof bloco);
  bloco[sizeof bloco - 1] = '\n';
  for (i = 0; i < 2048; ++i)
    if (write(1, bloco, sizeof bloco) != (ssize_t)sizeof bloco) return;
}
