/* Delivers entry 0, then faults: at index 1 inside GetLink itself, at index 2 by handing out a
 * name that points nowhere. */
#include <stdint.h>

#include "ondrix_plugin.h"

static volatile intptr_t nenhum_endereco = 0;

ONDRIX_PLUGIN_EXPORT void GetLink(int32_t index, const char **name, const char **doc, uint8_t *ok) {
  if (index == 0) {
    *name = "Antes da falha";
    *doc = "<p>entregue</p>";
    *ok = 1;
  } else if (index == 1) {
    *(volatile int *)nenhum_endereco = 1;
  } else if (index == 2) {
    *name = (const char *)(nenhum_endereco + 16);
    *doc = "";
    *ok = 1;
  }
}

ONDRIX_PLUGIN_EXPORT void Executa(int32_t index) { (void)index; }
