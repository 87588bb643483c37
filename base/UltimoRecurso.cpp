#include "UltimoRecurso.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "Gravacao.h"

namespace {

struct TArquivoFinal {
  std::string caminho;
  std::string temporario;
  std::string conteudo;
  pid_t pid;
};

constexpr size_t kVagas = 4;
std::atomic<TArquivoFinal*> vagas[kVagas];
std::mutex mutexVagas;  // between the threads that prepare; never taken by a handler
// Handlers reading a prepared file; a replaced one is freed only when none is.
std::atomic<int> leitores{0};
// 0: nothing written yet; 1: being written; 2: written.
std::atomic<int> estado{0};

void EscreverTexto(int fd, const char* texto) {
  size_t n = 0;
  while (texto[n]) ++n;
  EscreverTudo(fd, std::string_view(texto, n));
}

// Beside the file, then renamed over it: a death half-way leaves the old file whole, and a
// link in its place is replaced, not followed.
void Gravar(const TArquivoFinal& arquivo) {
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW;
  int fd = ::open(arquivo.temporario.c_str(), flags, 0666);
  if (fd < 0 && errno == ELOOP) {
    ::unlink(arquivo.temporario.c_str());
    fd = ::open(arquivo.temporario.c_str(), flags, 0666);
  }
  if (fd < 0) return;
  // A short write (a full disk) must not replace the old file with a cut one.
  const bool escrito = EscreverTudo(fd, arquivo.conteudo);
  const bool ok = ::close(fd) == 0 && escrito;
  if (ok) ::rename(arquivo.temporario.c_str(), arquivo.caminho.c_str());
  else ::unlink(arquivo.temporario.c_str());
}

void Publicar(size_t vaga, TArquivoFinal* novo) {
  TArquivoFinal* velho = vagas[vaga].exchange(novo);
  // A handler may be writing the old one; the program ends right after it.
  while (leitores.load() != 0) sched_yield();
  delete velho;
}

const char* NomeSinal(int sinal) {
  switch (sinal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "sinal fatal";
  }
}

extern "C" void TratarUltimoRecurso(int sinal) { MorrerDeSinal(sinal); }

constexpr int kSinaisFatais[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

}  // namespace

void DefinirGravacaoFinal(const std::string& caminho, const std::string& conteudo) {
  auto* novo = new TArquivoFinal{caminho, caminho + ".final", conteudo, ::getpid()};
  std::lock_guard<std::mutex> trava(mutexVagas);
  size_t livre = kVagas;
  for (size_t i = 0; i < kVagas; ++i) {
    const TArquivoFinal* atual = vagas[i].load();
    if (atual && atual->caminho == caminho) {
      Publicar(i, novo);
      return;
    }
    if (!atual && livre == kVagas) livre = i;
  }
  if (livre == kVagas) {
    delete novo;
    throw std::logic_error("DefinirGravacaoFinal: arquivos demais");
  }
  Publicar(livre, novo);
}

void RemoverGravacaoFinal(const std::string& caminho) {
  std::lock_guard<std::mutex> trava(mutexVagas);
  for (size_t i = 0; i < kVagas; ++i) {
    const TArquivoFinal* atual = vagas[i].load();
    if (atual && atual->caminho == caminho) Publicar(i, nullptr);
  }
}

std::optional<std::string> GravacaoFinalPreparada(const std::string& caminho) {
  std::lock_guard<std::mutex> trava(mutexVagas);
  for (const auto& vaga : vagas)
    if (const TArquivoFinal* atual = vaga.load(); atual && atual->caminho == caminho) return atual->conteudo;
  return std::nullopt;
}

void GravarArquivosFinais() noexcept {
  ++leitores;
  int esperado = 0;
  if (estado.compare_exchange_strong(esperado, 1)) {
    const pid_t eu = ::getpid();
    for (auto& vaga : vagas)
      if (const TArquivoFinal* arquivo = vaga.load(); arquivo && arquivo->pid == eu) Gravar(*arquivo);
    estado = 2;
  } else {
    // Another thread is writing: give it a moment to finish before this one ends the program.
    const timespec pausa{0, 10 * 1000 * 1000};
    for (int i = 0; i < 200 && estado.load() == 1; ++i) nanosleep(&pausa, nullptr);
  }
  --leitores;
}

void MorrerDeSinal(int sinal) noexcept {
  GravarArquivosFinais();
  EscreverTexto(STDERR_FILENO, "ondrix: ");
  EscreverTexto(STDERR_FILENO, NomeSinal(sinal));
  EscreverTexto(STDERR_FILENO, " fora de uma chamada protegida; o programa termina\n");
  struct sigaction padrao {};
  padrao.sa_handler = SIG_DFL;
  sigemptyset(&padrao.sa_mask);
  sigaction(sinal, &padrao, nullptr);
  sigset_t mascara;
  sigemptyset(&mascara);
  sigaddset(&mascara, sinal);
  pthread_sigmask(SIG_UNBLOCK, &mascara, nullptr);
  raise(sinal);
  // Only if the signal could not end us.
  syscall(SYS_exit_group, 128 + sinal);
  for (;;) pause();
}

void InstalarUltimoRecurso() {
  // Room for the handler when the main thread's own stack overflowed.
  static char pilha[64 * 1024];
  stack_t atual{};
  if (sigaltstack(nullptr, &atual) == 0 && (atual.ss_flags & SS_DISABLE)) {
    stack_t nova{};
    nova.ss_sp = pilha;
    nova.ss_size = sizeof pilha;
    sigaltstack(&nova, nullptr);
  }
  struct sigaction acao {};
  acao.sa_handler = TratarUltimoRecurso;
  sigemptyset(&acao.sa_mask);
  acao.sa_flags = SA_ONSTACK;
  for (int sinal : kSinaisFatais) sigaction(sinal, &acao, nullptr);
}
