// The default statistics server: an ondrix-rhost process of our own, started through R's
// launcher, reached over a socket pair and spoken to synchronously.
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "CamposPergunta.h"
#include "EntregaEstruturada.h"
#include "EstadoPedidos.h"
#include "Processo.h"
#include "Protocolo.h"
#include "STATCONNECTORSRVLib_TLB.h"
#include "Texto.h"
#include "uDefOndrix.h"

extern char** environ;

using protocolo::TMensagem;
using protocolo::TTipo;

namespace {

using Relogio = std::chrono::steady_clock;

constexpr int FdCanalNoHost = 3;
constexpr size_t LimiteDiagnostico = 64 * 1024;
// A blocking read of the channel returns after this long with nothing, so a wait can look at
// its deadline and at the host, whose exit a child of R's fork() holding the channel would hide.
constexpr int MsLeituraBloqueante = 200;

bool Executavel(const std::string& caminho) {
  struct stat st;
  return !caminho.empty() && stat(caminho.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(caminho.c_str(), X_OK) == 0;
}

bool LocaleUtf8() {
  locale_t l = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (!l) return false;
  const char* cs = nl_langinfo_l(CODESET, l);
  bool utf8 = cs && (strcasecmp(cs, "UTF-8") == 0 || strcasecmp(cs, "utf8") == 0);
  freelocale(l);
  return utf8;
}

void FecharFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

// A Pergunta's fields (see Protocolo.h) as the window reads them; nothing when malformed.
std::optional<TPerguntaR> LerPergunta(int32_t tipo, const std::string& texto) {
  std::vector<std::optional<std::string>> campos;
  try {
    campos = protocolo::DecodificarValores(texto);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  auto campo = [&](size_t i) { return i < campos.size() && campos[i] ? *campos[i] : std::string(); };
  auto inteiro = [&](size_t i) {
    const std::string t = campo(i);
    char* fim = nullptr;
    const long v = std::strtol(t.c_str(), &fim, 10);
    return fim && *fim == 0 && !t.empty() && v >= INT32_MIN && v <= INT32_MAX ? static_cast<int>(v) : 0;
  };
  TPerguntaR p;
  switch (tipo) {
    case protocolo::PerguntaLinha:
      p.tipo = TPerguntaR::TTipo::Linha;
      p.texto = campo(0);
      break;
    case protocolo::PerguntaArquivo:
      p.tipo = TPerguntaR::TTipo::Arquivo;
      p.novo = campo(0) == "1";
      break;
    case protocolo::PerguntaLista: {
      p.tipo = TPerguntaR::TTipo::Lista;
      p.texto = campo(0);
      p.multipla = campo(1) == "1";
      const int k = inteiro(2);
      if (k < 0 || static_cast<size_t>(k) + 3 > campos.size()) return std::nullopt;
      for (size_t i = 3 + static_cast<size_t>(k); i < campos.size(); ++i) p.opcoes.push_back(campo(i));
      for (int i = 0; i < k; ++i) {
        const int m = inteiro(3 + static_cast<size_t>(i)) - 1;
        if (m >= 0 && static_cast<size_t>(m) < p.opcoes.size()) p.marcadas.push_back(m);
      }
      break;
    }
    case protocolo::PerguntaSimNao:
      p.tipo = TPerguntaR::TTipo::SimNao;
      p.texto = campo(0);
      if (campo(1) == "TRUE") p.padrao = true;
      if (campo(1) == "FALSE") p.padrao = false;
      p.rotulos = {campo(2), campo(3), campo(4)};
      break;
    case protocolo::PerguntaArquivos:
      p.tipo = TPerguntaR::TTipo::Arquivos;
      p.texto = campo(0);
      p.multipla = campo(1) == "1";
      p.inicial = campo(2);
      p.filtro = inteiro(3) - 1;
      for (size_t i = 4; i + 1 < campos.size(); i += 2) p.filtros.emplace_back(campo(i), campo(i + 1));
      if (p.filtro < 0 || static_cast<size_t>(p.filtro) >= p.filtros.size()) p.filtro = 0;
      break;
    default:
      return std::nullopt;
  }
  return p;
}

std::string CodificarResposta(const TPerguntaR::TTipo tipo, const TRespostaR& r) {
  std::string texto;
  if (r.estado != TRespostaR::TEstado::Dada) return texto;
  switch (tipo) {
    case TPerguntaR::TTipo::Linha:
      protocolo::AcrescentarValor(texto, r.texto);
      break;
    case TPerguntaR::TTipo::Arquivo:
    case TPerguntaR::TTipo::Arquivos:
      for (const auto& c : r.caminhos) protocolo::AcrescentarValor(texto, c);
      break;
    case TPerguntaR::TTipo::Lista:
      for (int i : r.escolhidas) protocolo::AcrescentarValor(texto, std::to_string(i + 1));
      break;
    case TPerguntaR::TTipo::SimNao:
      protocolo::AcrescentarValor(texto, r.sim ? "TRUE" : "FALSE");
      break;
  }
  return texto;
}

namespace {

class TServidorHostR final : public IStatConnector,
                             public IControleServidor,
                             public IInicioAntecipado,
                             private TEstadoPedidos {
 public:
  explicit TServidorHostR(TOpcoesServidorR opcoes) : opcoes_(std::move(opcoes)) {}
  // Whatever is left of the host goes with its process (TProcesso's destructor).
  ~TServidorHostR() override {
    if (estado_ == TEstado::Ativo) Fechar();
    FecharFd(diag_);
    FecharFd(fd_);
  }

  bool ComecarInicio(std::string& erro) override {
    if (estado_ == TEstado::Ativo || estado_ == TEstado::Iniciando) return true;
    if (Lancar(erro)) return true;
    erroInicio_ = erro;
    inicioFalhou_ = true;
    return false;
  }
  std::vector<int> DescritoresInicio() const override {
    if (estado_ != TEstado::Iniciando) return {};
    std::vector<int> fds{fd_};
    if (diagAberto_) fds.push_back(diag_);
    return fds;
  }
  TEstadoInicio AvancarInicio() override {
    if (estado_ == TEstado::Iniciando) {
      std::string erro;
      if (Concluir(false, erro) == TPasso::Falhou) Falhou(erro);
    }
    return EstadoInicio();
  }
  TEstadoInicio TerminarInicio() override {
    if (estado_ == TEstado::Iniciando) {
      std::string erro;
      if (Concluir(true, erro) == TPasso::Falhou) Falhou(erro);
    }
    return EstadoInicio();
  }
  TEstadoInicio EstadoInicio() const override {
    switch (estado_) {
      case TEstado::Iniciando: return TEstadoInicio::Iniciando;
      case TEstado::Ativo: return TEstadoInicio::Pronto;
      case TEstado::Parado: return inicioFalhou_ ? TEstadoInicio::Falhou : TEstadoInicio::Parado;
      case TEstado::Terminado: break;
    }
    return TEstadoInicio::Falhou;
  }
  bool Vivo() override { return estado_ == TEstado::Ativo && !processo_.Saiu(); }
  int PidHost() const override { return processo_.Pid(); }

  int32_t InitConnector(const std::string& name) override {
    if (emPedido_) return Falha(ErroROcupado, "R is busy with another request");
    if (name != "R") return Falha(ErroRInicio, "Unknown connector \"" + name + "\": this server runs R only");
    if (estado_ == TEstado::Ativo) return Sucesso();
    std::string erro;
    inicioFalhou_ = false;
    if (!Iniciar(erro)) return Falha(ErroRInicio, erro);
    return Sucesso();
  }

  int32_t CloseConnector() override {
    if (emPedido_) return Falha(ErroROcupado, "R is busy with another request");
    if (estado_ == TEstado::Ativo) Fechar();
    return Sucesso();
  }

  int32_t EvaluateNoReturn(const std::string& expression) override {
    return Pedir(TMensagem{TTipo::Avaliar, 0, expression});
  }

  // A request answered by a Resultado: evaluating code, or defining values.
  int32_t Pedir(const TMensagem& pedido) {
    if (emPedido_) return Falha(ErroROcupado, "R is busy with another request");
    if (estado_ != TEstado::Ativo) return Falha(ErroRTerminado, motivo_);
    if (std::exchange(interrupcaoPendente_, false)) return Falha(ErroRComando, "Error: interrupted");
    TEmPedido guarda(emPedido_);
    if (!InformarModoPerguntas() || !Enviar(pedido)) {
      Perdido();
      return Falha(ErroRTerminado, motivo_);
    }
    auto r = Aguardar(TTipo::Resultado);
    PerguntaTerminou();
    if (!r) return Falha(ErroRTerminado, motivo_);
    if (r->numero != 0) {
      interrupcaoPendente_ = false;  // the interrupt, or an error, ended it
      return Falha(ErroRComando, r->texto.empty() ? "Error in R" : r->texto);
    }
    return Sucesso();
  }

  int32_t Query(const std::string& codigo, std::vector<std::optional<std::string>>& valores) override {
    valores.clear();
    if (emPedido_) return Falha(ErroROcupado, "R is busy with another request");
    if (estado_ != TEstado::Ativo) return Falha(ErroRTerminado, motivo_);
    if (std::exchange(interrupcaoPendente_, false)) return Falha(ErroRComando, "Error: interrupted");
    TEmPedido guarda(emPedido_);
    if (!Enviar(TMensagem{TTipo::Consultar, 0, codigo})) {
      Perdido();
      return Falha(ErroRTerminado, motivo_);
    }
    auto r = Aguardar(TTipo::Dados);
    if (!r) return Falha(ErroRTerminado, motivo_);
    if (r->numero < 0) {
      interrupcaoPendente_ = false;
      return Falha(ErroRComando, r->texto.empty() ? "Error in R" : r->texto);
    }
    try {
      valores = protocolo::DecodificarValores(r->texto, r->numero);
    } catch (const std::exception& e) {
      Kill();
      motivo_ = std::string("R ended: ") + e.what();
      return Falha(ErroRTerminado, motivo_);
    }
    return Sucesso();
  }

  bool DefineList(const std::string& name, const TListaR& values, std::string& error) override {
    std::string dados;
    try {
      dados = CodificarDefinicao(name, values);
    } catch (const std::exception& e) {
      error = e.what();
      return false;
    }
    const int32_t r = Pedir(TMensagem{TTipo::Definir, 0, std::move(dados)});
    if (r != 0) error = descricao_;
    return r == 0;
  }

  void SetQuestionListener(std::function<void(const TPerguntaR*)> f) override { perguntaListener_ = std::move(f); }

  void Answer(const TRespostaR& r) override {
    if (!pergunta_ || estado_ != TEstado::Ativo) return;
    const TPerguntaR::TTipo tipo = pergunta_->tipo;
    pergunta_.reset();
    const int32_t estado = r.estado == TRespostaR::TEstado::Dada         ? protocolo::RespostaDada
                           : r.estado == TRespostaR::TEstado::Cancelada ? protocolo::RespostaCancelada
                                                                        : protocolo::RespostaFimDaEntrada;
    // A failed send is found by the request's wait, which reads the channel's end.
    Enviar(TMensagem{TTipo::Resposta, estado, CodificarResposta(tipo, r)});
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
    if (estado_ != TEstado::Ativo) return;
    processo_.Sinalizar(SIGINT);
    // The host drops a SIGINT that comes before it starts the command, and a command that ends
    // without looking for interrupts (a setwd) swallows it: the run's next request is refused
    // instead, so the run stops all the same. A run is while a waiter is set.
    if (espera_) interrupcaoPendente_ = true;
  }
  void SetOutputListener(std::function<void(TCanalSaida, std::string_view)> f) override { saida_ = std::move(f); }
  void SetEndListener(std::function<void(const std::string&)> f) override { fimListener_ = std::move(f); }
  void SetWaiter(std::function<void(int fd)> f) override {
    espera_ = std::move(f);
    if (!espera_) interrupcaoPendente_ = false;
  }

  void Kill() override {
    if (!processo_.Ativo()) return;
    processo_.Matar();
    FecharFd(fd_);
    estado_ = TEstado::Terminado;
    motivo_ = "R was killed";
  }

  void BeginRelease() override {
    if (!prazoSaida_) prazoSaida_ = Relogio::now() + std::chrono::milliseconds(opcoes_.msPrazoSaida);
  }

  void BeginPlotCapture(TModoGraficos modo, const std::string& pasta) override {
    if (emPedido_ || estado_ != TEstado::Ativo) return;
    const char digito = static_cast<char>('0' + static_cast<int>(ParaProtocolo(modo)));
    // No answer comes; a broken channel shows in the run's first request.
    Enviar(TMensagem{TTipo::Captura, protocolo::CapturaIniciar,
                     protocolo::CodificarCampos({std::string_view(&digito, 1), pasta})});
  }
  void EndPlotCapture() override {
    if (emPedido_ || estado_ != TEstado::Ativo) return;
    Enviar(TMensagem{TTipo::Captura, protocolo::CapturaTerminar, {}});
  }
  void SetPlotListener(std::function<void(const TGraficoCapturado&)> f) override { graficos_ = std::move(f); }
  void SetStructuredListener(std::function<void(const protocolo::TBlocoEstruturado&)> f) override { estruturados_ = std::move(f); }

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
  enum class TEstado { Parado, Iniciando, Ativo, Terminado };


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
    const std::string exe = CaminhoExecutavel();
    std::string pasta = exe.substr(0, exe.rfind('/') + 1);
    std::string aoLado = pasta + "ondrix-rhost";
    if (Executavel(aoLado)) return aoLado;
    if (Executavel(ONDRIX_RHOST_BUNDLE)) return ONDRIX_RHOST_BUNDLE;
    erro = "R host not found: no ondrix-rhost in " + pasta + " nor at " + ONDRIX_RHOST_BUNDLE;
    return {};
  }

  bool Iniciar(std::string& erro) {
    if (estado_ != TEstado::Iniciando && !Lancar(erro)) return false;
    return Concluir(true, erro) == TPasso::Pronto;
  }

  // Starts the host without waiting for R: what it says comes on fd_, R's own start-up
  // messages on diag_.
  bool Lancar(std::string& erro) {
    std::string lancador = LocalizarLancador(erro);
    if (lancador.empty()) return false;
    std::string host = LocalizarHost(erro);
    if (host.empty()) return false;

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
    // R's start-up messages go to the diagnostic pipe; stdin reads as empty.
    std::vector<std::pair<int, int>> descritores{{diag[1], 1}, {diag[1], 2}, {sv[1], FdCanalNoHost}};
    int nulo = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nulo >= 0) descritores.push_back({nulo, 0});
    std::string erroProcesso;
    bool iniciado = processo_.Iniciar({lancador, "CMD", host}, ambiente, descritores, erroProcesso);
    close(sv[1]);
    close(diag[1]);
    if (nulo >= 0) close(nulo);
    if (!iniciado) {
      erro = "R could not start: " + erroProcesso;
      close(sv[0]);
      close(diag[0]);
      return false;
    }
    fd_ = sv[0];
    diag_ = diag[0];
    diagAberto_ = true;
    timeval t{0, MsLeituraBloqueante * 1000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    decod_ = protocolo::TDecodificador();
    prazoSaida_.reset();
    modoNoHost_ = false;
    pergunta_.reset();
    diagnostico_.clear();
    erroInicio_.clear();
    limiteInicio_ = Relogio::now() + std::chrono::seconds(opcoes_.segundosInicio);
    estado_ = TEstado::Iniciando;
    return true;
  }

  enum class TPasso { Continua, Pronto, Falhou };

  void Falhou(const std::string& erro) {
    inicioFalhou_ = true;
    Falha(ErroRInicio, erro);
  }

  // Advances the start: with `bloquear` until R is up or the start failed, else only with
  // what has arrived. Collects what R printed, to explain a failed start.
  TPasso Concluir(bool bloquear, std::string& erro) {
    TPasso p = bloquear ? TPasso::Continua : Passo(false);
    while (p == TPasso::Continua && bloquear) p = Passo(true);
    if (p == TPasso::Falhou) {
      erro = erroInicio_;
      estado_ = TEstado::Parado;
      FecharFd(diag_);
      return p;
    }
    if (p == TPasso::Continua) return p;
    FecharFd(diag_);
    estado_ = TEstado::Ativo;
    motivo_.clear();
    const std::string diagnostico(Aparar(diagnostico_));
    diagnostico_.clear();
    if (!diagnostico.empty()) Entregar(TCanalSaida::Erro, diagnostico + "\n");
    return p;
  }

  // One round: what the decoder holds, then one poll (waiting up to the deadline when
  // `bloquear`) and what it found.
  TPasso Passo(bool bloquear) {
    char buf[65536];
    for (;;) {
      try {
        bool pronto = !protocolo::Entregar(decod_, [&](TMensagem&& m) {
          if (m.tipo == TTipo::Saida) diagnostico_ += m.texto;
          return m.tipo != TTipo::Pronto;
        });
        if (pronto) return TPasso::Pronto;
      } catch (const std::exception& e) {
        Abortar();
        erroInicio_ = std::string("R could not start: ") + e.what();
        return TPasso::Falhou;
      }
      auto agora = Relogio::now();
      if (agora >= limiteInicio_) {
        Abortar();
        erroInicio_ = "R could not start: no answer within " + std::to_string(opcoes_.segundosInicio) + " s";
        if (!Aparar(diagnostico_).empty()) erroInicio_ += ": " + std::string(Aparar(diagnostico_));
        return TPasso::Falhou;
      }
      int ms = bloquear
                   ? static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(limiteInicio_ - agora).count()) + 1
                   : 0;
      pollfd fds[2] = {{fd_, POLLIN, 0}, {diagAberto_ ? diag_ : -1, POLLIN, 0}};
      int r = poll(fds, 2, ms);
      if (r < 0 && errno != EINTR) return HostTerminouNoInicio();
      if (r < 0) continue;
      if (r == 0) {
        if (bloquear) continue;
        return TPasso::Continua;
      }
      if (fds[1].revents) {
        ssize_t n = read(diag_, buf, sizeof buf);
        if (n > 0) {
          if (diagnostico_.size() < LimiteDiagnostico) diagnostico_.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          diagAberto_ = false;
        }
      }
      if (fds[0].revents && protocolo::Receber(fd_, decod_, false) == protocolo::TRecepcao::Fim)
        return HostTerminouNoInicio();
    }
  }

  // The host ended before R was up: R's own words are in the diagnostic pipe.
  TPasso HostTerminouNoInicio() {
    char buf[65536];
    FecharFd(fd_);
    auto fimDiag = Relogio::now() + std::chrono::seconds(2);
    while (diagAberto_ && Relogio::now() < fimDiag) {
      pollfd p{diag_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = read(diag_, buf, sizeof buf);
      if (n > 0 && diagnostico_.size() < LimiteDiagnostico) diagnostico_.append(buf, static_cast<size_t>(n));
      if (n == 0) diagAberto_ = false;
    }
    int status = processo_.Encerrar(std::chrono::seconds(5));
    erroInicio_ = "R could not start (" + DescreverStatus(status) + ")";
    const std::string texto(Aparar(diagnostico_));
    if (!texto.empty()) erroInicio_ += ": " + texto;
    return TPasso::Falhou;
  }

  void Abortar() {
    processo_.Matar();
    FecharFd(fd_);
  }

  bool Enviar(const TMensagem& m) { return protocolo::Enviar(fd_, m); }

  // The host learns before a command whether a window answers R's questions in it.
  bool InformarModoPerguntas() {
    const bool responde = static_cast<bool>(perguntaListener_);
    if (responde == modoNoHost_) return true;
    modoNoHost_ = responde;
    return Enviar(TMensagem{TTipo::Resposta, protocolo::RespostaModo, responde ? "1" : "0"});
  }

  // R asks during the request: the listener hears it; without one (or a question this program
  // cannot read) R hears that nobody answers.
  void Perguntado(const TMensagem& m) {
    pergunta_ = LerPergunta(m.numero, m.texto);
    if (!pergunta_) {
      Enviar(TMensagem{TTipo::Resposta, protocolo::RespostaCancelada, {}});
      return;
    }
    if (!perguntaListener_) {
      Answer(TRespostaR{TRespostaR::TEstado::FimDaEntrada, {}, {}, {}, false});
      return;
    }
    const TPerguntaR pergunta = *pergunta_;
    try {
      perguntaListener_(&pergunta);
    } catch (...) {
      // A listener's failure must not leave R waiting for an answer nobody will give.
      Answer(TRespostaR{TRespostaR::TEstado::Cancelada, {}, {}, {}, false});
    }
  }

  // The request ended with its question unanswered (interrupted, R ended): the listener is told.
  void PerguntaTerminou() {
    if (!pergunta_) return;
    pergunta_.reset();
    if (perguntaListener_) {
      try {
        perguntaListener_(nullptr);
      } catch (...) {
      }
    }
  }

  bool PrazoPassou() const { return prazoSaida_ && Relogio::now() >= *prazoSaida_; }

  // A request on the way out found no answer in time: the host's whole group is ended.
  void EncerrarPorPrazo() {
    processo_.Encerrar(std::chrono::milliseconds(0), espera_);
    FecharFd(fd_);
    estado_ = TEstado::Terminado;
    motivo_ = "R did not answer within " + std::to_string(opcoes_.msPrazoSaida) + " ms on its way out and was ended";
  }

  // After a request could not be sent or its answer did not come.
  void Perdido() {
    if (estado_ != TEstado::Ativo) return;
    if (PrazoPassou())
      EncerrarPorPrazo();
    else
      Terminou();
  }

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

  static protocolo::TModoCaptura ParaProtocolo(TModoGraficos m) {
    switch (m) {
      case TModoGraficos::SomenteResultados: return protocolo::TModoCaptura::SomenteResultados;
      case TModoGraficos::SomenteJanelas: return protocolo::TModoCaptura::SomenteJanelas;
      case TModoGraficos::JanelasEResultados: break;
    }
    return protocolo::TModoCaptura::JanelasEResultados;
  }

  // A captured page; a frame that does not decode is dropped, the run goes on.
  void EntregarGrafico(const TMensagem& m) {
    if (!graficos_) return;
    auto campos = protocolo::DecodificarCampos(m.texto);
    if (!campos || campos->size() != 7) return;
    auto& c = *campos;
    TGraficoCapturado g;
    g.pasta = std::move(c[0]);
    g.numero = m.numero;
    g.png = std::move(c[1]);
    g.svg = std::move(c[2]);
    g.pdf = std::move(c[3]);
    g.larguraPx = c[4].empty() ? 0 : std::atoi(c[4].c_str());
    g.alturaPx = c[5].empty() ? 0 : std::atoi(c[5].c_str());
    g.erro = std::move(c[6]);
    try {
      graficos_(g);
    } catch (...) {
      // As with output: a listener's failure must not lose the request in flight.
    }
  }

  // A console output message: its number says which stream.
  void EntregarSaida(const TMensagem& m) {
    Entregar(m.numero == 0 ? TCanalSaida::Saida : TCanalSaida::Erro, m.texto);
  }

  void EntregarEstruturado(const TMensagem& m) {
    EntregarPecaEstruturada(
        estruturados_, [&] { return protocolo::DecodificarEstruturado(m.numero, m.texto); },
        [this](const std::string& linha) { Entregar(TCanalSaida::Erro, linha); });
  }

  // What arrives unasked: output, captured plots, tables.
  void EntregarMensagem(const TMensagem& m) {
    if (m.tipo == TTipo::Saida) EntregarSaida(m);
    else if (m.tipo == TTipo::Grafico) EntregarGrafico(m);
    else if (m.tipo == TTipo::Tabela) EntregarEstruturado(m);
  }

  // Reads until a message of type `esperado`; console output on the way goes to the listener.
  // Nothing when the channel ended, the host exited or was killed meanwhile, or the way out's
  // deadline passed (the host is ended then).
  std::optional<TMensagem> Aguardar(TTipo esperado) {
    bool hostSaiu = false;
    auto proximaVista = Relogio::now() + std::chrono::milliseconds(MsLeituraBloqueante);
    for (;;) {
      std::optional<TMensagem> achada;
      try {
        bool parou = !protocolo::Entregar(decod_, [&](TMensagem&& m) {
          if (m.tipo == TTipo::Saida || m.tipo == TTipo::Grafico || m.tipo == TTipo::Tabela) {
            EntregarMensagem(m);
            return estado_ == TEstado::Ativo;
          }
          if (m.tipo == TTipo::Pergunta) {
            Perguntado(m);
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
      if (PrazoPassou()) {
        EncerrarPorPrazo();
        return std::nullopt;
      }
      // With no waiter, one blocking recv (it gives up after MsLeituraBloqueante): a poll
      // before it would double the system calls of every round trip.
      bool bloquear = !hostSaiu;
      if (espera_) {
        espera_(fd_);
        if (estado_ != TEstado::Ativo || fd_ < 0) return std::nullopt;
        bloquear = false;
      }
      const auto r = protocolo::Receber(fd_, decod_, bloquear);
      if (r == protocolo::TRecepcao::Dados) continue;
      // Nothing left after the host exited: the rest of what it sent has been read.
      if (r == protocolo::TRecepcao::Fim || hostSaiu) {
        Terminou();
        return std::nullopt;
      }
      const auto agora = Relogio::now();
      if (agora >= proximaVista) {
        proximaVista = agora + std::chrono::milliseconds(MsLeituraBloqueante);
        hostSaiu = processo_.Saiu();
      }
    }
  }

  // Passes decoded console output on. False when the stream was malformed (the host is then
  // killed and its end reported) or R ended meanwhile.
  bool EntregarPendentes() {
    try {
      if (!protocolo::Entregar(decod_, [&](TMensagem&& m) {
            EntregarMensagem(m);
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

  // The host closed the channel or exited by itself: R quit or crashed.
  void Terminou() {
    FecharFd(fd_);
    int status = processo_.Encerrar(std::chrono::seconds(5), espera_);
    estado_ = TEstado::Terminado;
    motivo_ = "R ended (" + DescreverStatus(status) + ")";
    // Also between requests, the error code says R is gone, as the next request would find.
    Falha(ErroRTerminado, motivo_);
    if (fimListener_) fimListener_(motivo_);
  }

  // Takes what has arrived without blocking and passes console output on. False once the
  // channel has ended or its stream is malformed.
  bool LerDisponivel() {
    for (;;) {
      const auto r = protocolo::Receber(fd_, decod_, false);
      if (r == protocolo::TRecepcao::Nada) return true;
      if (r == protocolo::TRecepcao::Fim) return false;
      try {
        protocolo::Entregar(decod_, [&](TMensagem&& m) {
          EntregarMensagem(m);
          return true;
        });
      } catch (const std::exception&) {
        return false;
      }
    }
  }

  // Asks the host to end R, passing on its last output, then ends its group and reaps it. The
  // host's exit is what is waited for, not the channel's end: a child of R's fork() may hold
  // the channel open.
  void Fechar() {
    TEmPedido guarda(emPedido_);
    const auto limite = prazoSaida_ ? *prazoSaida_ : Relogio::now() + std::chrono::milliseconds(opcoes_.msPrazoSaida);
    bool canalAberto = Enviar(TMensagem{TTipo::Fechar, 0, {}});
    while (estado_ == TEstado::Ativo && !processo_.Saiu() && Relogio::now() < limite) {
      if (canalAberto) canalAberto = LerDisponivel();
      const int fd = canalAberto ? fd_ : processo_.Descritor();
      if (espera_) {
        espera_(fd);
      } else {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 50);
      }
    }
    if (estado_ != TEstado::Ativo) return;  // killed from the waiter
    if (canalAberto) LerDisponivel();
    FecharFd(fd_);
    // Past the deadline: SIGTERM to the group, then SIGKILL.
    processo_.Encerrar(std::chrono::milliseconds(0), espera_);
    estado_ = TEstado::Terminado;
    motivo_ = "R was closed";
  }

  TOpcoesServidorR opcoes_;
  TEstado estado_ = TEstado::Parado;
  std::string motivo_ = "R is not started";
  TProcesso processo_;
  int fd_ = -1;
  // While the host starts: R's start-up messages, and by when R must be up.
  int diag_ = -1;
  bool diagAberto_ = false;
  std::string diagnostico_;
  std::string erroInicio_;
  bool inicioFalhou_ = false;  // the last start made ahead failed
  Relogio::time_point limiteInicio_;
  // Set once the connector is being released: every request from then on ends by this time.
  std::optional<Relogio::time_point> prazoSaida_;
  protocolo::TDecodificador decod_;
  bool interrupcaoPendente_ = false;  // asked during this run, not yet seen to end a request
  std::function<void(TCanalSaida, std::string_view)> saida_;
  std::function<void(const std::string&)> fimListener_;
  std::function<void(int)> espera_;
  std::function<void(const TGraficoCapturado&)> graficos_;
  std::function<void(const protocolo::TBlocoEstruturado&)> estruturados_;
  std::function<void(const TPerguntaR*)> perguntaListener_;
  std::optional<TPerguntaR> pergunta_;  // asked during this request, not answered yet
  bool modoNoHost_ = false;             // what the host was last told of the window's answers
};

}  // namespace

std::unique_ptr<IStatConnector> CriarServidorR() { return CriarServidorR(TOpcoesServidorR{}); }

std::unique_ptr<IStatConnector> CriarServidorR(const TOpcoesServidorR& opcoes) {
  return std::make_unique<TServidorHostR>(opcoes);
}
