#include "GuardaFalhas.h"

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <exception>
#include <iterator>
#include <memory>

#include <unistd.h>

#include "UltimoRecurso.h"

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

// The innermost guarded call of this thread, where a fault or an exit jumps back to, and the
// process it was made in (a child forked inside a call has the pointer too, and must not use it).
thread_local sigjmp_buf* pontoRetorno = nullptr;
thread_local pid_t processoDaGuarda = 0;
thread_local volatile sig_atomic_t sinalRecebido = 0;
struct TSaidaRecebida {
  const char* funcao;
  int status;
};
thread_local TSaidaRecebida saidaRecebida{};

constexpr int kSaltoSinal = 1;
constexpr int kSaltoSaida = 2;

bool DentroDeChamadaProtegida() { return pontoRetorno && processoDaGuarda == getpid(); }

extern "C" void TratarFalha(int sinal) {
  if (!DentroDeChamadaProtegida()) {
    // Not inside a guarded call (another thread): save what can be saved and die as the
    // signal would have killed us.
    MorrerDeSinal(sinal);
  }
  sinalRecebido = sinal;
  siglongjmp(*pontoRetorno, kSaltoSinal);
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

void SaidaInterceptada(const char* funcao, int status) noexcept {
  if (DentroDeChamadaProtegida()) {
    saidaRecebida = {funcao, status};
    siglongjmp(*pontoRetorno, kSaltoSaida);
  }
  // The program ends only from its main thread; an end from another one (a plug-in's thread)
  // comes with no warning, so what was prepared for that is written first.
  if (gettid() != getpid()) GravarArquivosFinais();
}

TForaDaGuarda::TForaDaGuarda() noexcept : ponto_(pontoRetorno), processo_(processoDaGuarda) {
  pontoRetorno = nullptr;
  processoDaGuarda = 0;
}

TForaDaGuarda::~TForaDaGuarda() {
  pontoRetorno = static_cast<sigjmp_buf*>(ponto_);
  processoDaGuarda = processo_;
}

std::optional<std::string> ChamarProtegido(void (*chamada)(void*), void* dados) {
  TGuarda guarda;
  sigjmp_buf ponto;
  sigjmp_buf* const externo = pontoRetorno;
  const pid_t processoExterno = processoDaGuarda;
  std::optional<std::string> falha;
  // The mask is saved so that jumping out of the handler unblocks the signal again.
  switch (sigsetjmp(ponto, 1)) {
    case 0:
      processoDaGuarda = getpid();
      pontoRetorno = &ponto;
      try {
        chamada(dados);
      } catch (const std::exception& e) {
        falha = std::string("exceção: ") + e.what();
      } catch (...) {
        falha = "exceção desconhecida";
      }
      break;
    case kSaltoSaida:
      falha = std::string("o plug-in tentou encerrar o programa (") + saidaRecebida.funcao + "(" +
              std::to_string(saidaRecebida.status) + "))";
      break;
    default:
      falha = DescreverSinal(sinalRecebido);
      break;
  }
  pontoRetorno = externo;
  processoDaGuarda = processoExterno;
  return falha;
}
