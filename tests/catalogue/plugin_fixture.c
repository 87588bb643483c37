/* A native plug-in for the loader tests: two entries, and a log of every call in the
   workspace folder, so a test can see what the host called and with what. */
#include <stdio.h>
#include <string.h>

#include "ondrix_plugin.h"

static char workspace[4096];

static void Registrar(const char *texto) {
  char caminho[4200];
  snprintf(caminho, sizeof caminho, "%sfixture.log", workspace);
  FILE *f = fopen(caminho, "a");
  if (!f) return;
  fprintf(f, "%s\n", texto);
  fclose(f);
}

ONDRIX_PLUGIN_EXPORT void Get_Workspace(const char *path) {
  snprintf(workspace, sizeof workspace, "%s", path ? path : "");
  Registrar("Get_Workspace");
}

ONDRIX_PLUGIN_EXPORT void Send_RConnection(const OndrixConectorR *connector) {
  Registrar(connector ? "Send_RConnection(conector)" : "Send_RConnection(null)");
}

ONDRIX_PLUGIN_EXPORT void GetLink(int32_t index, const char **name, const char **doc, uint8_t *ok) {
  static const char *const nomes[] = {"Primeiro", "Segundo"};
  static const char *const docs[] = {"<p>um</p>", "<p>dois</p>"};
  if (index < 0 || index > 1) return;
  *name = nomes[index];
  *doc = docs[index];
  *ok = 1;
}

ONDRIX_PLUGIN_EXPORT void Executa(int32_t index) {
  char texto[64];
  snprintf(texto, sizeof texto, "Executa(%d)", (int)index);
  Registrar(texto);
}
