#include "GuardaFalhas.h"

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <exception>
#include <iterator>
#include <memory>

#include <unistd.h>

namespace {

struct TSinalGuardado {
  int numero;
  const char* nome;
  const char* descricao;
};

constexpr TSinalGuardado kSinais[] = {
    {SIGSEGV, "SIGSEGV", "acesso inválido à memória"},
    {SIGBUS, "SIGBUS", "erro de barramento"},
    {SIGFPE, "SIGFPE", "erro aritmético"},
    {SIGILL, "SIGILL", "instrução ilegal"},
};
constexpr size_t kNumSinais = std::size(kSinais);

// The innermost guarded call of this thread, where a fault jumps back to.
thread_local sigjmp_buf* pontoRetorno = nullptr;
thread_local volatile sig_atomic_t sinalRecebido = 0;

extern "C" void TratarFalha(int sinal) {
  if (!pontoRetorno) {
    // Not inside a guarded call (another thread): die as the signal would have killed us.
    std::signal(sinal, SIG_DFL);
    std::raise(sinal);
    return;
  }
  sinalRecebido = sinal;
  siglongjmp(*pontoRetorno, 1);
}

// Room to run the handler when the fault is a stack overflow.
size_t TamanhoPilhaAlternativa() {
  const long minimo = sysconf(_SC_MINSIGSTKSZ);
  return std::max<size_t>(64 * 1024, minimo > 0 ? static_cast<size_t>(minimo) * 4 : 0);
}

class TGuarda {
 public:
  TGuarda() {
    stack_t atual{};
    if (sigaltstack(nullptr, &atual) == 0 && (atual.ss_flags & SS_DISABLE)) {
      // Kept for the thread's lifetime: a stack cannot be freed while a handler may use it.
      thread_local std::unique_ptr<char[]> pilha;
      const size_t tamanho = TamanhoPilhaAlternativa();
      if (!pilha) pilha = std::make_unique<char[]>(tamanho);
      stack_t nova{};
      nova.ss_sp = pilha.get();
      nova.ss_size = tamanho;
      if (sigaltstack(&nova, &pilhaAnterior_) == 0) trocouPilha_ = true;
    }
    struct sigaction acao{};
    acao.sa_handler = TratarFalha;
    sigemptyset(&acao.sa_mask);
    acao.sa_flags = SA_ONSTACK;
    for (size_t i = 0; i < kNumSinais; ++i) sigaction(kSinais[i].numero, &acao, &anteriores_[i]);
  }
  ~TGuarda() {
    for (size_t i = 0; i < kNumSinais; ++i) sigaction(kSinais[i].numero, &anteriores_[i], nullptr);
    if (trocouPilha_) sigaltstack(&pilhaAnterior_, nullptr);
  }
  TGuarda(const TGuarda&) = delete;
  TGuarda& operator=(const TGuarda&) = delete;

 private:
  struct sigaction anteriores_[kNumSinais] {};
  stack_t pilhaAnterior_{};
  bool trocouPilha_ = false;
};

std::string DescreverSinal(int sinal) {
  for (const auto& s : kSinais)
    if (s.numero == sinal) return std::string("sinal ") + s.nome + " (" + s.descricao + ")";
  return "sinal " + std::to_string(sinal);
}

}  // namespace

std::optional<std::string> ChamarProtegido(void (*chamada)(void*), void* dados) {
  TGuarda guarda;
  sigjmp_buf ponto;
  sigjmp_buf* const externo = pontoRetorno;
  std::optional<std::string> falha;
  // The mask is saved so that jumping out of the handler unblocks the signal again.
  if (sigsetjmp(ponto, 1) == 0) {
    pontoRetorno = &ponto;
    try {
      chamada(dados);
    } catch (const std::exception& e) {
      falha = std::string("exceção: ") + e.what();
    } catch (...) {
      falha = "exceção desconhecida";
    }
  } else {
    falha = DescreverSinal(sinalRecebido);
  }
  pontoRetorno = externo;
  return falha;
}
