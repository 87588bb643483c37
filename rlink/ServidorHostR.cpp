// The default statistics server: an ondrix-rhost process of our own, started through R's
// launcher, reached over a socket pair and spoken to synchronously.
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Protocolo.h"
#include "STATCONNECTORSRVLib_TLB.h"

extern char** environ;

using protocolo::TMensagem;
using protocolo::TTipo;

namespace {

constexpr int FdCanalNoHost = 3;
constexpr size_t LimiteDiagnostico = 64 * 1024;

bool Executavel(const std::string& caminho) {
  struct stat st;
  return !caminho.empty() && stat(caminho.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(caminho.c_str(), X_OK) == 0;
}

std::string PastaDoPrograma() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path().string() + "/";
}

bool LocaleUtf8() {
  locale_t l = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (!l) return false;
  const char* cs = nl_langinfo_l(CODESET, l);
  bool utf8 = cs && (strcasecmp(cs, "UTF-8") == 0 || strcasecmp(cs, "utf8") == 0);
  freelocale(l);
  return utf8;
}

std::string Aparado(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  size_t i = 0;
  while (i < s.size() && (s[i] == '\n' || s[i] == ' ')) ++i;
  return s.substr(i);
}

std::string DescreverStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    int s = WTERMSIG(status);
    const char* nome = strsignal(s);
    return "killed by signal " + std::to_string(s) + (nome ? std::string(" (") + nome + ")" : "");
  }
  return "status " + std::to_string(status);
}

void FecharFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

class TServidorHostR final : public IStatConnector, public IControleServidor {
 public:
  explicit TServidorHostR(TOpcoesServidorR opcoes) : opcoes_(std::move(opcoes)) {}
  ~TServidorHostR() override {
    if (estado_ == TEstado::Ativo) Fechar();
    Recolher(2000);
  }

  int32_t InitConnector(const std::string& name) override {
    if (emPedido_) return Falha(ErroROcupado, "R is busy with another request");
    if (name != "R") return Falha(ErroRInicio, "Unknown connector \"" + name + "\": this server runs R only");
    if (estado_ == TEstado::Ativo) return Sucesso();
    std::string erro;
    if (!Iniciar(erro)) return Falha(ErroRInicio, erro);
    return Sucesso();
  }

  int32_t CloseConnector() override {
    if (emPedido_) return Falha(ErroROcupado, "R is busy with another request");
    if (estado_ == TEstado::Ativo) Fechar();
    return Sucesso();
  }

  int32_t EvaluateNoReturn(const std::string& expression) override {
    if (emPedido_) return Falha(ErroROcupado, "R is busy with another request");
    if (estado_ != TEstado::Ativo) return Falha(ErroRTerminado, motivo_);
    TEmPedido guarda(emPedido_);
    if (!Enviar(TMensagem{TTipo::Avaliar, 0, expression})) {
      Terminou();
      return Falha(ErroRTerminado, motivo_);
    }
    auto r = Aguardar(TTipo::Resultado);
    if (!r) return Falha(ErroRTerminado, motivo_);
    if (r->numero != 0) return Falha(ErroRComando, r->texto.empty() ? "Error in R" : r->texto);
    return Sucesso();
  }

  int32_t GetErrorCode(int32_t& code) override {
    code = codigo_;
    return 0;
  }
  int32_t GetErrorMessage(std::string& message) override {
    message = mensagem_;
    return 0;
  }
  std::string ErrorDescription() const override { return descricao_; }

  void Interrupt() override {
    if (pid_ > 0 && estado_ == TEstado::Ativo) kill(-pid_, SIGINT);
  }
  void SetOutputListener(std::function<void(TCanalSaida, std::string_view)> f) override { saida_ = std::move(f); }
  void SetEndListener(std::function<void(const std::string&)> f) override { fimListener_ = std::move(f); }
  void SetWaiter(std::function<void(int fd)> f) override { espera_ = std::move(f); }

  void Kill() override {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    FecharFd(fd_);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    estado_ = TEstado::Terminado;
    motivo_ = "R was killed";
  }

  int ChannelDescriptor() const override { return estado_ == TEstado::Ativo ? fd_ : -1; }

  void ProcessPending() override {
    if (emPedido_ || estado_ != TEstado::Ativo || fd_ < 0) return;
    bool fimDoCanal = false;
    {
      TEmPedido guarda(emPedido_);
      // A bounded amount per call, so a flood of output leaves the caller's loop room to breathe.
      for (int leituras = 0; leituras < 16; ++leituras) {
        auto r = protocolo::Receber(fd_, decod_, false);
        if (r == protocolo::TRecepcao::Dados) continue;
        fimDoCanal = r == protocolo::TRecepcao::Fim;
        break;
      }
      // What came before the end of the channel is delivered first.
      if (!EntregarPendentes()) return;
    }
    if (fimDoCanal) Terminou();
  }

 private:
  enum class TEstado { Parado, Ativo, Terminado };

  struct TEmPedido {
    explicit TEmPedido(bool& b) : b_(b) { b_ = true; }
    ~TEmPedido() { b_ = false; }
    bool& b_;
  };

  int32_t Falha(int32_t codigo, std::string texto) {
    codigo_ = codigo;
    mensagem_ = texto;
    descricao_ = std::move(texto);
    return 1;
  }
  int32_t Sucesso() {
    codigo_ = ErroRNenhum;
    mensagem_.clear();
    return 0;
  }

  std::string LocalizarLancador(std::string& erro) const {
    if (!opcoes_.lancador.empty()) {
      if (Executavel(opcoes_.lancador)) return opcoes_.lancador;
      erro = "R not found: no R launcher at " + opcoes_.lancador;
      return {};
    }
    std::string rHome = opcoes_.rHome.empty() ? std::string(ONDRIX_R_HOME) : opcoes_.rHome;
    std::string proprio = rHome + "/bin/R";
    if (Executavel(proprio)) return proprio;
    std::string busca;
    if (opcoes_.caminhoBusca) {
      busca = *opcoes_.caminhoBusca;
    } else if (const char* p = getenv("PATH")) {
      busca = p;
    }
    size_t i = 0;
    while (i <= busca.size()) {
      size_t j = busca.find(':', i);
      if (j == std::string::npos) j = busca.size();
      std::string pasta = busca.substr(i, j - i);
      if (!pasta.empty()) {
        std::string c = pasta + "/R";
        if (Executavel(c)) return c;
      }
      i = j + 1;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(rHome, ec))
      erro = "R not found: the R home " + rHome + " is missing and there is no R on the PATH";
    else
      erro = "R not found: no " + proprio + " and no R on the PATH";
    return {};
  }

  std::string LocalizarHost(std::string& erro) const {
    if (!opcoes_.host.empty()) {
      if (Executavel(opcoes_.host)) return opcoes_.host;
      erro = "R host not found: " + opcoes_.host;
      return {};
    }
    std::string pasta = PastaDoPrograma();
    std::string aoLado = pasta + "ondrix-rhost";
    if (Executavel(aoLado)) return aoLado;
    if (Executavel(ONDRIX_RHOST_BUNDLE)) return ONDRIX_RHOST_BUNDLE;
    erro = "R host not found: no ondrix-rhost in " + pasta + " nor at " + ONDRIX_RHOST_BUNDLE;
    return {};
  }

  bool Iniciar(std::string& erro) {
    Recolher(0);
    std::string lancador = LocalizarLancador(erro);
    if (lancador.empty()) return false;
    std::string host = LocalizarHost(erro);
    if (host.empty()) return false;

    // Everything the child needs is built before fork: after it only async-signal-safe calls.
    std::vector<std::string> ambiente;
    bool trocarLocale = !LocaleUtf8();  // R needs UTF-8 for accented text to survive
    for (char** e = environ; *e; ++e) {
      std::string_view v(*e);
      if (v.starts_with("ONDRIX_RHOST_FD=")) continue;
      if (trocarLocale && v.starts_with("LC_ALL=")) continue;
      ambiente.emplace_back(v);
    }
    ambiente.push_back("ONDRIX_RHOST_FD=" + std::to_string(FdCanalNoHost));
    if (trocarLocale) ambiente.push_back("LC_ALL=C.UTF-8");
    std::vector<char*> envp;
    for (auto& s : ambiente) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string cmd = "CMD";
    std::vector<char*> argv{lancador.data(), cmd.data(), host.data(), nullptr};
    std::string falhaExec = "cannot run " + lancador + ": ";

    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
      erro = std::string("R could not start: socketpair: ") + strerror(errno);
      return false;
    }
    int diag[2];
    if (pipe2(diag, O_CLOEXEC) != 0) {
      erro = std::string("R could not start: pipe: ") + strerror(errno);
      close(sv[0]);
      close(sv[1]);
      return false;
    }
    int nulo = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t pai = getpid();
    pid_t pid = fork();
    if (pid < 0) {
      erro = std::string("R could not start: fork: ") + strerror(errno);
      close(sv[0]);
      close(sv[1]);
      close(diag[0]);
      close(diag[1]);
      if (nulo >= 0) close(nulo);
      return false;
    }
    if (pid == 0) {
      // Own process group, so an interrupt reaches R and what it started, and nothing else.
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != pai) _exit(127);
      sigset_t vazio;
      sigemptyset(&vazio);
      sigprocmask(SIG_SETMASK, &vazio, nullptr);
      for (int s : {SIGINT, SIGPIPE, SIGTERM, SIGCHLD, SIGQUIT}) signal(s, SIG_DFL);
      // Lift the sources clear of 0..3 before placing them there.
      int canal = fcntl(sv[1], F_DUPFD, 10);
      int erroFd = fcntl(diag[1], F_DUPFD, 10);
      int entrada = nulo >= 0 ? fcntl(nulo, F_DUPFD, 10) : -1;
      if (canal < 0 || erroFd < 0) _exit(127);
      if (entrada >= 0) dup2(entrada, 0);
      dup2(erroFd, 1);
      dup2(erroFd, 2);
      dup2(canal, FdCanalNoHost);
      if (syscall(SYS_close_range, FdCanalNoHost + 1, ~0U, 0) != 0)
        for (int fd = FdCanalNoHost + 1; fd < 4096; ++fd) close(fd);
      execve(argv[0], argv.data(), envp.data());
      int e = errno;
      ssize_t r = write(2, falhaExec.data(), falhaExec.size());
      const char* m = strerror(e);
      r = write(2, m, strlen(m));
      (void)r;
      _exit(127);
    }
    close(sv[1]);
    close(diag[1]);
    if (nulo >= 0) close(nulo);
    pid_ = pid;
    fd_ = sv[0];
    decod_ = protocolo::TDecodificador();
    std::string diagnostico;
    bool pronto = EsperarPronto(diag[0], diagnostico, erro);
    close(diag[0]);
    if (!pronto) return false;
    estado_ = TEstado::Ativo;
    motivo_.clear();
    diagnostico = Aparado(diagnostico);
    if (!diagnostico.empty()) Entregar(TCanalSaida::Erro, diagnostico + "\n");
    return true;
  }

  // Until the host says R is up; collects what R printed, to explain a failed start.
  bool EsperarPronto(int diagFd, std::string& diagnostico, std::string& erro) {
    auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(opcoes_.segundosInicio);
    bool diagAberto = true, canalAberto = true;
    char buf[65536];
    while (canalAberto) {
      try {
        bool pronto = !protocolo::Entregar(decod_, [&](TMensagem&& m) {
          if (m.tipo == TTipo::Saida) diagnostico += m.texto;
          return m.tipo != TTipo::Pronto;
        });
        if (pronto) return true;
      } catch (const std::exception& e) {
        Abortar();
        erro = std::string("R could not start: ") + e.what();
        return false;
      }
      auto agora = std::chrono::steady_clock::now();
      if (agora >= limite) {
        Abortar();
        erro = "R could not start: no answer within " + std::to_string(opcoes_.segundosInicio) + " s";
        if (!Aparado(diagnostico).empty()) erro += ": " + Aparado(diagnostico);
        return false;
      }
      int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(limite - agora).count()) + 1;
      pollfd fds[2] = {{fd_, POLLIN, 0}, {diagAberto ? diagFd : -1, POLLIN, 0}};
      int r = poll(fds, 2, ms);
      if (r < 0 && errno != EINTR) break;
      if (r <= 0) continue;
      if (fds[1].revents) {
        ssize_t n = read(diagFd, buf, sizeof buf);
        if (n > 0) {
          if (diagnostico.size() < LimiteDiagnostico) diagnostico.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          diagAberto = false;
        }
      }
      if (fds[0].revents && protocolo::Receber(fd_, decod_, false) == protocolo::TRecepcao::Fim) canalAberto = false;
    }
    // The host ended before R was up: R's own words are in the diagnostic pipe.
    FecharFd(fd_);
    auto fimDiag = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (diagAberto && std::chrono::steady_clock::now() < fimDiag) {
      pollfd p{diagFd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = read(diagFd, buf, sizeof buf);
      if (n > 0 && diagnostico.size() < LimiteDiagnostico) diagnostico.append(buf, static_cast<size_t>(n));
      if (n == 0) diagAberto = false;
    }
    int status = Recolher(5000);
    erro = "R could not start (" + DescreverStatus(status) + ")";
    std::string texto = Aparado(diagnostico);
    if (!texto.empty()) erro += ": " + texto;
    return false;
  }

  void Abortar() {
    if (pid_ > 0) kill(-pid_, SIGKILL);
    FecharFd(fd_);
    Recolher(5000);
  }

  // Waits up to `ms` for the host to end, then kills it; returns its wait status.
  int Recolher(int ms) {
    if (pid_ <= 0) return 0;
    int status = 0;
    auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_ || (r < 0 && errno != EINTR)) break;
      if (std::chrono::steady_clock::now() >= limite) {
        kill(-pid_, SIGKILL);
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pid_ = -1;
    return status;
  }

  bool Enviar(const TMensagem& m) { return protocolo::Enviar(fd_, m); }

  void Entregar(TCanalSaida canal, std::string_view texto) {
    if (saida_) {
      try {
        saida_(canal, texto);
      } catch (...) {
        // A listener's failure must not lose the request in flight.
      }
      return;
    }
    size_t feito = 0;
    while (feito < texto.size()) {
      ssize_t n = write(2, texto.data() + feito, texto.size() - feito);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      feito += static_cast<size_t>(n);
    }
  }

  // Reads until a message of type `esperado`; console output on the way goes to the listener.
  // Nothing when the channel ended or the host was killed meanwhile.
  std::optional<TMensagem> Aguardar(TTipo esperado) {
    for (;;) {
      std::optional<TMensagem> achada;
      try {
        bool parou = !protocolo::Entregar(decod_, [&](TMensagem&& m) {
          if (m.tipo == TTipo::Saida) {
            Entregar(m.numero == 0 ? TCanalSaida::Saida : TCanalSaida::Erro, m.texto);
            return estado_ == TEstado::Ativo;
          }
          if (m.tipo != esperado) return true;
          achada = std::move(m);
          return false;
        });
        if (achada) return achada;
        if (parou) return std::nullopt;
      } catch (const std::exception& e) {
        Kill();
        motivo_ = std::string("R ended: ") + e.what();
        return std::nullopt;
      }
      if (estado_ != TEstado::Ativo || fd_ < 0) return std::nullopt;
      // With no waiter, one blocking recv: a poll before it would double the system calls of
      // every round trip.
      bool bloquear = true;
      if (espera_) {
        espera_(fd_);
        if (estado_ != TEstado::Ativo || fd_ < 0) return std::nullopt;
        bloquear = false;
      }
      if (protocolo::Receber(fd_, decod_, bloquear) == protocolo::TRecepcao::Fim) {
        Terminou();
        return std::nullopt;
      }
    }
  }

  // Passes decoded console output on. False when the stream was malformed (the host is then
  // killed and its end reported) or R ended meanwhile.
  bool EntregarPendentes() {
    try {
      if (!protocolo::Entregar(decod_, [&](TMensagem&& m) {
            if (m.tipo == TTipo::Saida) Entregar(m.numero == 0 ? TCanalSaida::Saida : TCanalSaida::Erro, m.texto);
            return estado_ == TEstado::Ativo;
          }))
        return false;
    } catch (const std::exception& e) {
      Kill();
      motivo_ = std::string("R ended: ") + e.what();
      Falha(ErroRTerminado, motivo_);
      if (fimListener_) fimListener_(motivo_);
      return false;
    }
    return true;
  }

  // The host closed the channel by itself: R quit or crashed.
  void Terminou() {
    FecharFd(fd_);
    int status = Recolher(5000);
    estado_ = TEstado::Terminado;
    motivo_ = "R ended (" + DescreverStatus(status) + ")";
    // Also between requests, the error code says R is gone, as the next request would find.
    Falha(ErroRTerminado, motivo_);
    if (fimListener_) fimListener_(motivo_);
  }

  // Asks the host to end R, passing on its last output, then reaps it.
  void Fechar() {
    TEmPedido guarda(emPedido_);
    if (Enviar(TMensagem{TTipo::Fechar, 0, {}})) {
      auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < limite) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        auto r = protocolo::Receber(fd_, decod_, false);
        if (r == protocolo::TRecepcao::Fim) break;
        try {
          protocolo::Entregar(decod_, [&](TMensagem&& m) {
            if (m.tipo == TTipo::Saida) Entregar(m.numero == 0 ? TCanalSaida::Saida : TCanalSaida::Erro, m.texto);
            return true;
          });
        } catch (const std::exception&) {
          break;
        }
      }
    }
    FecharFd(fd_);
    Recolher(2000);
    estado_ = TEstado::Terminado;
    motivo_ = "R was closed";
  }

  TOpcoesServidorR opcoes_;
  TEstado estado_ = TEstado::Parado;
  std::string motivo_ = "R is not started";
  pid_t pid_ = -1;
  int fd_ = -1;
  protocolo::TDecodificador decod_;
  bool emPedido_ = false;
  int32_t codigo_ = ErroRNenhum;
  std::string mensagem_;
  std::string descricao_;
  std::function<void(TCanalSaida, std::string_view)> saida_;
  std::function<void(const std::string&)> fimListener_;
  std::function<void(int)> espera_;
};

}  // namespace

std::unique_ptr<IStatConnector> CriarServidorR() { return CriarServidorR(TOpcoesServidorR{}); }

std::unique_ptr<IStatConnector> CriarServidorR(const TOpcoesServidorR& opcoes) {
  return std::make_unique<TServidorHostR>(opcoes);
}
