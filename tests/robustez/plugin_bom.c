/* A well-behaved plug-in: one entry whose run appends a line to bom.txt in the workspace. */
#include <stdio.h>
#include <string.h>

#include "ondrix_plugin.h"

static char workspace[4096];

ONDRIX_PLUGIN_EXPORT void Get_Workspace(const char *path) {
  strncpy(workspace, path, sizeof workspace - 16);
}

ONDRIX_PLUGIN_EXPORT void GetLink(int32_t index, const char **name, const char **doc, uint8_t *ok) {
  *name = "Boa";
  *doc = "<p>funciona</p>";
  *ok = index == 0;
}

ONDRIX_PLUGIN_EXPORT void Executa(int32_t index) {
  char caminho[4112];
  snprintf(caminho, sizeof caminho, "%sbom.txt", workspace);
  FILE *f = fopen(caminho, "a");
  if (!f) return;
  fprintf(f, "executou %d\n", (int)index);
  fclose(f);
}
