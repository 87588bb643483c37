/* GetLink answers true for as many entries as the number at the end of the library's own file
 * name ("entradas_10000.so"), or forever when the name has none. A name starting with "grandes"
 * gives every entry a documentation of 1 MiB less 64 bytes. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ondrix_plugin.h"

static char nome[32];
static char grande[(1 << 20) - 64];

static int Grandes(void) {
  Dl_info info;
  const char *barra;
  if (!dladdr((void *)&Grandes, &info) || !info.dli_fname) return 0;
  barra = strrchr(info.dli_fname, '/');
  return strncmp(barra ? barra + 1 : info.dli_fname, "grandes", 7) == 0;
}

static long Quantas(void) {
  Dl_info info;
  const char *sublinhado;
  if (!dladdr((void *)&Quantas, &info) || !info.dli_fname) return -1;
  sublinhado = strrchr(info.dli_fname, '_');
  return sublinhado ? strtol(sublinhado + 1, NULL, 10) : -1;
}

ONDRIX_PLUGIN_EXPORT void GetLink(int32_t index, const char **name, const char **doc, uint8_t *ok) {
  const long quantas = Quantas();
  if (quantas >= 0 && index >= quantas) return;
  snprintf(nome, sizeof nome, "Entrada %d", (int)index);
  *name = nome;
  if (Grandes()) {
    memset(grande, 'd', sizeof grande - 1);
    *doc = grande;
  } else {
    *doc = "";
  }
  *ok = 1;
}

ONDRIX_PLUGIN_EXPORT void Executa(int32_t index) { (void)index; }
