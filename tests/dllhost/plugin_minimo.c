/* Only GetLink and Executa: the two other exports are absent. */
#include "ondrix_plugin.h"

static int execucoes;

ONDRIX_PLUGIN_EXPORT void GetLink(int32_t index, const char **name, const char **doc, uint8_t *ok) {
  if (index == 0) {
    *name = "Mínimo";
    *doc = "<b>Só duas funções</b>";
    *ok = 1;
  }
}

ONDRIX_PLUGIN_EXPORT void Executa(int32_t index) { execucoes += 1 + index; }

ONDRIX_PLUGIN_EXPORT int Minimo_Execucoes(void) { return execucoes; }
