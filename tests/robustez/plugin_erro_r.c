/* Sends R what the test asks for through its connection and keeps the error text it got back.
 * ErroR_Pedir(funcao, argumento) chooses the call ("Execute", "SetWorkDir" or "SourceFile");
 * Executa makes it; ErroR_Texto gives the text ("" when the call succeeded). */
#include <stdio.h>
#include <string.h>

#include "ondrix_plugin.h"

static const OndrixConectorR *r;
static char funcao[32];
static char argumento[1024];
static char erro[2048];

ONDRIX_PLUGIN_EXPORT void Send_RConnection(const OndrixConectorR *connector) { r = connector; }

ONDRIX_PLUGIN_EXPORT void GetLink(int32_t index, const char **name, const char **doc, uint8_t *ok) {
  if (index != 0) return;
  *name = "Pede ao R";
  *doc = "";
  *ok = 1;
}

ONDRIX_PLUGIN_EXPORT void Executa(int32_t index) {
  int32_t ok = 0;
  (void)index;
  strcpy(erro, "(sem conexão)");
  if (!r) return;
  if (strcmp(funcao, "Execute") == 0) ok = r->Execute(r->contexto, argumento, erro, sizeof erro);
  if (strcmp(funcao, "SetWorkDir") == 0) ok = r->SetWorkDir(r->contexto, argumento, erro, sizeof erro);
  if (strcmp(funcao, "SourceFile") == 0) ok = r->SourceFile(r->contexto, argumento, erro, sizeof erro);
  if (ok) erro[0] = '\0';
}

ONDRIX_PLUGIN_EXPORT void ErroR_Pedir(const char *qual, const char *texto) {
  snprintf(funcao, sizeof funcao, "%s", qual);
  snprintf(argumento, sizeof argumento, "%s", texto);
}
ONDRIX_PLUGIN_EXPORT const char *ErroR_Texto(void) { return erro; }
