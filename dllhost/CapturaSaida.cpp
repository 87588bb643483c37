#include "CapturaSaida.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace {

TReceptorSaida receptor;
TCapturaSaida* atual = nullptr;

constexpr int kDescritores[2] = {STDOUT_FILENO, STDERR_FILENO};
constexpr TCanalSaida kCanais[2] = {TCanalSaida::Saida, TCanalSaida::Erro};

void Fechar(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Above 0, 1 and 2, which may be free when the program was started with them closed.
int AcimaDosPadroes(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int novo = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  return novo;
}

// The length of `texto` without an incomplete UTF-8 sequence at its end.
size_t SemSequenciaIncompleta(const std::string& texto) {
  size_t inicio = texto.size();
  for (int voltas = 0; inicio > 0 && voltas < 4; ++voltas) {
    const auto c = static_cast<unsigned char>(texto[inicio - 1]);
    if ((c & 0xC0) != 0x80) {
      --inicio;  // the lead byte (or an ASCII one)
      const size_t precisa = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      return texto.size() - inicio >= precisa ? texto.size() : inicio;
    }
    --inicio;
  }
  return texto.size();  // not UTF-8 there: nothing to wait for
}

}  // namespace

struct TCapturaSaida::TEstado {
  int original[2] = {-1, -1};  // copies of 1 and 2 as they were; -1: it was closed
  int leitura[2] = {-1, -1};
  int parar = -1;
  std::thread leitor;

  std::mutex mutex;  // the fields below, and every read of the pipes
  std::deque<std::pair<int, std::string>> pedacos;  // channel index, text
  size_t pendente = 0;
  std::string retido[2];  // the start of a character whose end has not arrived

  ~TEstado() {
    for (int& fd : original) Fechar(fd);
    for (int& fd : leitura) Fechar(fd);
    Fechar(parar);
  }

  // Reads what channel `c` holds now, at most `maximo` bytes; false at its end. Holds `mutex`.
  bool Ler(int c, size_t maximo) {
    char buf[65536];
    for (size_t lidos = 0; lidos < maximo;) {
      const ssize_t n = ::read(leitura[c], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return true;  // EAGAIN: all there was
      if (n == 0) return false;
      lidos += static_cast<size_t>(n);
      if (!pedacos.empty() && pedacos.back().first == c)
        pedacos.back().second.append(buf, static_cast<size_t>(n));
      else
        pedacos.emplace_back(c, std::string(buf, static_cast<size_t>(n)));
      pendente += static_cast<size_t>(n);
    }
    Aparar();
    return true;
  }

  void Aparar() {
    while (pendente > LimitePendente) {
      auto& primeiro = pedacos.front().second;
      const size_t excesso = pendente - LimitePendente;
      if (primeiro.size() <= excesso) {
        pendente -= primeiro.size();
        pedacos.pop_front();
        continue;
      }
      size_t corte = excesso;
      while (corte < primeiro.size() && (static_cast<unsigned char>(primeiro[corte]) & 0xC0) == 0x80) ++corte;
      primeiro.erase(0, corte);
      pendente -= corte;
    }
  }

  void Ler() {
    pollfd fds[3] = {{leitura[0], POLLIN, 0}, {leitura[1], POLLIN, 0}, {parar, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 3, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[2].revents) return;
      for (int c = 0; c < 2; ++c) {
        if (!fds[c].revents) continue;
        // A bounded amount at a time, so a writer that never pauses cannot keep Entregar out.
        std::lock_guard<std::mutex> trava(mutex);
        if (!Ler(c, size_t{1} << 20)) fds[c].fd = -1;  // every writer gone: poll would not wait on it
      }
    }
  }
};

void DefinirReceptorSaidaPlugins(TReceptorSaida novo) { receptor = std::move(novo); }

TCapturaSaida::TCapturaSaida() {
  if (!receptor || atual) return;
  auto e = std::make_unique<TEstado>();
  int escrita[2] = {-1, -1};
  bool ok = true;
  for (int c = 0; c < 2 && ok; ++c) {
    int tubo[2];
    ok = ::pipe2(tubo, O_CLOEXEC) == 0;
    if (!ok) break;
    e->leitura[c] = AcimaDosPadroes(tubo[0]);
    escrita[c] = AcimaDosPadroes(tubo[1]);
    ok = e->leitura[c] >= 0 && escrita[c] >= 0 &&
         ::fcntl(e->leitura[c], F_SETFL, ::fcntl(e->leitura[c], F_GETFL) | O_NONBLOCK) == 0;
  }
  if (ok) e->parar = AcimaDosPadroes(::eventfd(0, EFD_CLOEXEC));
  ok = ok && e->parar >= 0;
  if (ok) {
    // The reader takes no signal meant for the program.
    sigset_t todos, anterior;
    sigfillset(&todos);
    pthread_sigmask(SIG_BLOCK, &todos, &anterior);
    try {
      e->leitor = std::thread([estado = e.get()] { estado->Ler(); });
    } catch (const std::exception&) {
      ok = false;
    }
    pthread_sigmask(SIG_SETMASK, &anterior, nullptr);
  }
  if (ok) {
    // What the program had buffered is its own, not the plug-in's.
    std::fflush(stdout);
    std::fflush(stderr);
    // Line by line, as on a terminal: fully buffered (the C library's choice for a pipe), a
    // plug-in's lines would arrive after its later standard error and its calls into R. Kept
    // afterwards; the program itself writes little there.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    for (int c = 0; c < 2; ++c) {
      e->original[c] = ::fcntl(kDescritores[c], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      ::dup2(escrita[c], kDescritores[c]);
    }
  }
  for (int& fd : escrita) Fechar(fd);
  if (!ok) {
    if (e->leitor.joinable()) {
      const uint64_t um = 1;
      (void)!::write(e->parar, &um, sizeof um);
      e->leitor.join();
    }
    return;
  }
  estado_ = std::move(e);
  atual = this;
}

TCapturaSaida::~TCapturaSaida() {
  if (!estado_) return;
  std::fflush(stdout);
  std::fflush(stderr);
  for (int c = 0; c < 2; ++c) {
    if (estado_->original[c] >= 0)
      ::dup2(estado_->original[c], kDescritores[c]);
    else
      ::close(kDescritores[c]);
  }
  const uint64_t um = 1;
  (void)!::write(estado_->parar, &um, sizeof um);
  estado_->leitor.join();
  atual = nullptr;
  try {
    Entregar(true);
  } catch (...) {
    // A receiver that raises loses the rest; a destructor must not throw.
  }
}

void TCapturaSaida::Entregar() { Entregar(false); }

void TCapturaSaida::EntregarAtual() {
  if (atual) atual->Entregar();
}

void TCapturaSaida::Entregar(bool final) {
  if (!estado_) return;
  TEstado& e = *estado_;
  std::fflush(stdout);
  std::fflush(stderr);
  std::deque<std::pair<int, std::string>> pedacos;
  {
    std::lock_guard<std::mutex> trava(e.mutex);
    // At most what a pipe holds: everything written before this point, without chasing a
    // writer (a plug-in's thread, a child) that keeps going.
    for (int c = 0; c < 2; ++c) {
      const int capacidade = ::fcntl(e.leitura[c], F_GETPIPE_SZ);
      e.Ler(c, capacidade > 0 ? static_cast<size_t>(capacidade) : 65536);
    }
    pedacos.swap(e.pedacos);
    e.pendente = 0;
  }
  for (auto& [c, texto] : pedacos) {
    std::string inteiro = std::exchange(e.retido[c], {}) + texto;
    if (!final) {
      const size_t completo = SemSequenciaIncompleta(inteiro);
      e.retido[c] = inteiro.substr(completo);
      inteiro.resize(completo);
    }
    if (!inteiro.empty() && receptor) receptor(kCanais[c], inteiro);
  }
  if (final)
    for (int c = 0; c < 2; ++c)
      if (!e.retido[c].empty() && receptor) receptor(kCanais[c], std::exchange(e.retido[c], {}));
}
