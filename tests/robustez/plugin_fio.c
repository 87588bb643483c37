/* Starts a thread that outlives the call that started it and then ends the program: it
 * faults, aborts or calls exit(3), as the library's file name says ("..._falha.so",
 * "..._aborta.so", "..._sai.so"). GetLink(0) starts it 1.5 s before it acts, so the program is
 * up by then; Executa(0) 0.1 s before; Executa(1) too, and then waits inside the call until the
 * thread has acted. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "ondrix_plugin.h"

static volatile int *nenhum_endereco;
static long atraso_ms;

static void Dormir(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

static const char *Modo(void) {
  Dl_info info;
  const char *sublinhado;
  if (!dladdr((void *)&Modo, &info) || !info.dli_fname) return "";
  sublinhado = strrchr(info.dli_fname, '_');
  return sublinhado ? sublinhado + 1 : "";
}

static void *Fio(void *nada) {
  const char *modo = Modo();
  (void)nada;
  Dormir(atraso_ms);
  if (strncmp(modo, "falha", 5) == 0) *nenhum_endereco = 1;
  if (strncmp(modo, "aborta", 6) == 0) abort();
  if (strncmp(modo, "sai", 3) == 0) exit(3);
  return NULL;
}

static void Iniciar(long ms) {
  pthread_t fio;
  atraso_ms = ms;
  if (pthread_create(&fio, NULL, Fio, NULL) == 0) pthread_detach(fio);
}

ONDRIX_PLUGIN_EXPORT void GetLink(int32_t index, const char **name, const char **doc, uint8_t *ok) {
  static int iniciado;
  if (index != 0) return;
  if (!iniciado) {
    iniciado = 1;
    Iniciar(1500);
  }
  *name = "Fio";
  *doc = "";
  *ok = 1;
}

ONDRIX_PLUGIN_EXPORT void Executa(int32_t index) {
  Iniciar(100);
  if (index == 1) Dormir(5000);
}
