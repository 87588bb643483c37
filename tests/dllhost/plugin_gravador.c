/* Exports all four functions and records every call it receives, in order. */
#include <stdio.h>
#include <string.h>

#include "ondrix_plugin.h"

static char registro[16384];
static const OndrixConectorR *ultimo_conector;

static void Anotar(const char *linha) {
  size_t usado = strlen(registro);
  snprintf(registro + usado, sizeof registro - usado, "%s\n", linha);
}

ONDRIX_PLUGIN_EXPORT void Get_Workspace(const char *path) {
  char linha[1024];
  snprintf(linha, sizeof linha, "Get_Workspace(%s)", path ? path : "NULL");
  Anotar(linha);
}

ONDRIX_PLUGIN_EXPORT void Send_RConnection(const OndrixConectorR *connector) {
  char linha[64];
  ultimo_conector = connector;
  if (connector)
    snprintf(linha, sizeof linha, "Send_RConnection(versao %u)", (unsigned)connector->versao);
  else
    snprintf(linha, sizeof linha, "Send_RConnection(NULL)");
  Anotar(linha);
}

/* 0 and 2 are ordinary entries; 1 hands out NULL strings and an ok byte other than 1. */
ONDRIX_PLUGIN_EXPORT void GetLink(int32_t index, const char **name, const char **doc, uint8_t *ok) {
  char linha[64];
  snprintf(linha, sizeof linha, "GetLink(%d%s)", (int)index,
           *name == NULL && *doc == NULL && *ok == 0 ? "" : ", saídas não limpas");
  Anotar(linha);
  switch (index) {
    case 0:
      *name = "Primeira";
      *doc = "<p>Documento da primeira</p>";
      *ok = 1;
      break;
    case 1:
      *ok = 0x80;
      break;
    case 2:
      *name = "Terceira";
      *doc = "";
      *ok = 0xFF;
      break;
    default:
      break;
  }
}

/* With a connection, each run sends "gravador <- index" and records the answer. */
ONDRIX_PLUGIN_EXPORT void Executa(int32_t index) {
  char linha[512];
  snprintf(linha, sizeof linha, "Executa(%d)", (int)index);
  Anotar(linha);
  if (ultimo_conector) {
    char comando[64];
    char erro[256] = "";
    int32_t r;
    snprintf(comando, sizeof comando, "gravador <- %d", (int)index);
    r = ultimo_conector->Execute(ultimo_conector->contexto, comando, erro, sizeof erro);
    snprintf(linha, sizeof linha, "Execute -> %d %s", (int)r, erro);
    Anotar(linha);
  }
}

/* For the tests: what was received so far, and the last connector. */
ONDRIX_PLUGIN_EXPORT const char *Gravador_Registro(void) { return registro; }
ONDRIX_PLUGIN_EXPORT const OndrixConectorR *Gravador_Conector(void) { return ultimo_conector; }
