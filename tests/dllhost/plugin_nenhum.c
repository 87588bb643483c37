/* Says false at index 0: a library without entries. */
#include "ondrix_plugin.h"

static int chamadas;

ONDRIX_PLUGIN_EXPORT void GetLink(int32_t index, const char **name, const char **doc, uint8_t *ok) {
  (void)index;
  (void)name;
  (void)doc;
  ++chamadas;
  *ok = 0;
}

ONDRIX_PLUGIN_EXPORT void Executa(int32_t index) { (void)index; }

ONDRIX_PLUGIN_EXPORT int Nenhum_Chamadas(void) { return chamadas; }
