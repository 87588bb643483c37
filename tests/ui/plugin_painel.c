/* A native plug-in that reports on both standard descriptors, as the package guide advises. */
#include <stdio.h>

#include "ondrix_plugin.h"

ONDRIX_PLUGIN_EXPORT void GetLink(int32_t index, const char **name, const char **doc, uint8_t *ok) {
  if (index != 0) return;
  *name = "Escreve";
  *doc = "<p>Escreve nos dois descritores.</p>";
  *ok = 1;
}

ONDRIX_PLUGIN_EXPORT void Executa(int32_t index) {
  printf("resultado do plug-in %d\n", (int)index);
  fprintf(stderr, "aviso do plug-in\n");
}
