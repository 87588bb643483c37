/* A plug-in that calls R through its connection, and then faults: after the call returned
   (entry 0), or from a timer signal that arrives while the call still waits inside R, in the
   program's own wait (entry 1 faults there, entry 2 calls _exit(7) there). */
#define _GNU_SOURCE
#include <signal.h>
#include <stddef.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "ondrix_plugin.h"

static const OndrixConectorR *conexao;
static volatile int *nada;
static int indiceAtual;

ONDRIX_PLUGIN_EXPORT void Send_RConnection(const OndrixConectorR *connector) { conexao = connector; }

ONDRIX_PLUGIN_EXPORT void GetLink(int32_t index, const char **name, const char **doc, uint8_t *ok) {
  static const char *const nomes[] = {"Falha depois do R", "Falha na espera", "Sai na espera"};
  *ok = index >= 0 && index < 3;
  if (*ok) {
    *name = nomes[index];
    *doc = "";
  }
}

static void Disparou(int sinal) {
  (void)sinal;
  if (indiceAtual == 2) _exit(7);
  *nada = 1;
}

ONDRIX_PLUGIN_EXPORT void Executa(int32_t index) {
  char erro[256];
  indiceAtual = index;
  if (!conexao) return;
  if (index == 0) {
    conexao->Execute(conexao->contexto, "invisible(1)", erro, sizeof erro);
    *nada = 1;
    return;
  }
  /* Aimed at this thread, 150 ms into a two-second sleep of R. */
  struct sigaction acao;
  memset(&acao, 0, sizeof acao);
  acao.sa_handler = Disparou;
  sigemptyset(&acao.sa_mask);
  sigaction(SIGRTMIN, &acao, NULL);
  struct sigevent evento;
  memset(&evento, 0, sizeof evento);
  evento.sigev_notify = SIGEV_THREAD_ID;
  evento.sigev_signo = SIGRTMIN;
  evento._sigev_un._tid = gettid();
  timer_t relogio;
  if (timer_create(CLOCK_MONOTONIC, &evento, &relogio) != 0) return;
  struct itimerspec quando;
  memset(&quando, 0, sizeof quando);
  quando.it_value.tv_nsec = 150 * 1000 * 1000;
  timer_settime(relogio, 0, &quando, NULL);
  conexao->Execute(conexao->contexto, "Sys.sleep(2)", erro, sizeof erro);
  timer_delete(relogio);
}
