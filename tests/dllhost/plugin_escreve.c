/* Writes to standard output and error while it runs, in the ways plug-ins do: Executa(index)
 * picks the way. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "ondrix_plugin.h"

static const OndrixConectorR *r;
static char workspace[4096];

static void Escrever(int fd, const char *texto, size_t tamanho) {
  while (tamanho > 0) {
    ssize_t n = write(fd, texto, tamanho);
    if (n <= 0) return;
    texto += n;
    tamanho -= (size_t)n;
  }
}

static void R(const char *comando) {
  char erro[64];
  if (r) r->Execute(r->contexto, comando, erro, sizeof erro);
}

ONDRIX_PLUGIN_EXPORT void Get_Workspace(const char *path) {
  snprintf(workspace, sizeof workspace, "%s", path);
}

ONDRIX_PLUGIN_EXPORT void Send_RConnection(const OndrixConectorR *connector) { r = connector; }

ONDRIX_PLUGIN_EXPORT void Executa(int32_t index) {
  switch (index) {
    case 0: /* stdio, buffered as a pipe makes it; the last line without its end */
      printf("linha de saída\n");
      fprintf(stderr, "linha de erro\n");
      printf("sem fim de linha");
      break;
    case 1: { /* far more than a pipe holds, one write of 1 MiB among them, raw descriptors */
      static char grande[1 << 20];
      char linha[16];
      int i;
      for (i = 0; i < (int)sizeof grande; ++i) grande[i] = (char)('a' + i % 26);
      for (i = 0; i < 20000; ++i) {
        snprintf(linha, sizeof linha, "s%06d\n", i);
        Escrever(1, linha, strlen(linha));
        if (i % 2 == 0) {
          snprintf(linha, sizeof linha, "e%06d\n", i);
          Escrever(2, linha, strlen(linha));
        }
        if (i == 10000) Escrever(1, grande, sizeof grande);
      }
      break;
    }
    case 2: /* around a call into R */
      printf("antes\n");
      R("cat('R')");
      fprintf(stderr, "depois\n");
      break;
    case 3: /* a character split by a call into R */
      Escrever(1, "\xC3", 1);
      R("x");
      Escrever(1, "\xA9\n", 2);
      break;
    case 4: /* closes its standard output */
      close(1);
      fprintf(stderr, "sem saída padrão\n");
      break;
    case 5: /* a child writes */
      if (system("echo filho; echo filho-erro >&2") != 0) fprintf(stderr, "system falhou\n");
      break;
    case 6: { /* a grandchild that outlives the call keeps the descriptors open */
      char comando[4200];
      snprintf(comando, sizeof comando, "sleep 100 & echo $! > '%sneto.pid'", workspace);
      if (system(comando) != 0) fprintf(stderr, "system falhou\n");
      printf("neto\n");
      break;
    }
    case 7: /* ends the program with text still buffered */
      printf("antes de sair");
      exit(0);
    default:
      break;
  }
}
