/* Get_Workspace or Send_RConnection faults once it is told which, through FalhaEnvio_Em. */
#include <stdint.h>
#include <string.h>

#include "ondrix_plugin.h"

/* Volatile, so the compiler cannot assume a null address and drop or change the faulting store. */
static volatile intptr_t nenhum_endereco = 0;
static char falhar_em[32];
static int execucoes;

static void TalvezFalhar(const char *exportacao) {
  if (strcmp(falhar_em, exportacao) == 0) *(volatile int *)nenhum_endereco = 1;
}

ONDRIX_PLUGIN_EXPORT void Get_Workspace(const char *path) {
  (void)path;
  TalvezFalhar("Get_Workspace");
}

ONDRIX_PLUGIN_EXPORT void Send_RConnection(const OndrixConectorR *connector) {
  (void)connector;
  TalvezFalhar("Send_RConnection");
}

/* Adding the index makes the total tell runs apart: Executa(0) then Executa(1) gives 3. */
ONDRIX_PLUGIN_EXPORT void Executa(int32_t index) { execucoes += 1 + index; }

ONDRIX_PLUGIN_EXPORT void FalhaEnvio_Em(const char *exportacao) {
  /* Copies at most 31 bytes; the static array's last byte stays zero. */
  strncpy(falhar_em, exportacao ? exportacao : "", sizeof falhar_em - 1);
}
ONDRIX_PLUGIN_EXPORT int FalhaEnvio_Execucoes(void) { return execucoes; }
