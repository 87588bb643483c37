// The Rserve binding end to end against Debian's own Rserve, started here on 127.0.0.1 with a
// configuration, password file, certificate and RSA key made for the run: one server with TLS,
// out-of-band messages and no plain-text passwords, one without TLS or out-of-band messages.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "ClienteRserve.h"
#include "Processos.h"
#include "Programa.h"
#include "RCom.h"
#include "RserveTeste.h"
#include "ServidorRserve.h"
#include "VersaoR.h"
#include "uDefOndrix.h"

namespace {

struct TServidores {
  std::unique_ptr<TRserveTeste> comOob, semOob;
};
TServidores* servidores = nullptr;

TOpcoesServidorRserve Opcoes(const TRserveTeste& s, bool tls) {
  TOpcoesServidorRserve o;
  o.host = "127.0.0.1";
  o.porta = s.Porta();
  o.tls = tls;
  o.arquivoCa = s.Certificado();
  o.usuario = TRserveTeste::Usuario;
  o.senha = TRserveTeste::Senha;
  o.segundosConexao = 120;  // a loaded machine, not a slow server
  return o;
}

// What R printed, by channel.
struct TSaidas {
  std::string saida, erro;
};

void Ouvir(TRConnector& c, TSaidas& s) {
  c.Controle()->SetOutputListener([&s](TCanalSaida canal, std::string_view t) {
    (canal == TCanalSaida::Saida ? s.saida : s.erro) += t;
  });
}

// A waiter as the session's: returns when `fd` is readable or after a moment, and runs `passo`.
void Esperar(TRConnector& c, std::function<void()> passo) {
  c.Controle()->SetWaiter([passo](int fd) {
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 20);
    if (passo) passo();
  });
}

int PidDoR(TRConnector& c) {
  TSaidas s;
  Ouvir(c, s);
  c.Execute("cat(Sys.getpid())");
  c.Controle()->SetOutputListener(nullptr);
  return std::stoi(s.saida);
}

// Listens on a free port and answers each connection with `resposta`, then closes it.
class TNaoRserve {
 public:
  explicit TNaoRserve(std::string resposta) : resposta_(std::move(resposta)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 4);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    porta_ = ntohs(a.sin_port);
    fio_ = std::thread([this] {
      while (!fim_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        if (!resposta_.empty()) (void)!write(c, resposta_.data(), resposta_.size());
        close(c);
      }
    });
  }
  ~TNaoRserve() {
    fim_ = true;
    fio_.join();
    close(fd_);
  }
  int Porta() const { return porta_; }

 private:
  std::string resposta_;
  int fd_ = -1;
  int porta_ = 0;
  std::atomic<bool> fim_{false};
  std::thread fio_;
};

}  // namespace

class RserveReal : public TProgramaTemporario {
 protected:
  static void SetUpTestSuite() {
    if (!TRserveTeste::Disponivel()) return;
    servidores = new TServidores;
    servidores->comOob = std::make_unique<TRserveTeste>(TConfigRserveTeste{true, true, false});
    servidores->semOob = std::make_unique<TRserveTeste>(TConfigRserveTeste{false, false, true});
  }
  static void TearDownTestSuite() {
    delete servidores;
    servidores = nullptr;
  }
  void SetUp() override {
    if (!servidores) GTEST_SKIP() << "Rserve (r-cran-rserve) não instalado";
  }
  TRserveTeste& ComOob() { return *servidores->comOob; }
  TRserveTeste& SemOob() { return *servidores->semOob; }
  std::unique_ptr<TRConnector> Conectar(const TOpcoesServidorRserve& o) {
    return std::make_unique<TRConnector>(CriarServidorRserve(o));
  }
};

TEST_F(RserveReal, ComandosSaidaEErrosNosDoisServidores) {
  struct TCaso {
    const char* nome;
    TRserveTeste* servidor;
    bool tls;
    bool saidaDuranteComando;
  } casos[] = {
      {"TLS, RSA, mensagens fora de banda", &ComOob(), true, true},
      {"sem TLS, senha em texto no endereço local, saída ao fim", &SemOob(), false, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    auto r = Conectar(Opcoes(*c.servidor, c.tls));
    EXPECT_EQ(r->Controle()->SaidaDuranteComando(), c.saidaDuranteComando);
    EXPECT_TRUE(r->Controle()->PodeInterromper());
    TSaidas s;
    Ouvir(*r, s);
    r->Execute("x <- 'ação'; cat(x, '\\n'); print(1:3); message('aviso'); warning('cuidado'); cat('sem fim')");
    EXPECT_EQ(s.saida, "ação \n[1] 1 2 3\nsem fim\n");
    EXPECT_EQ(s.erro, "aviso\nWarning: cuidado\n");
    // The global environment keeps what a command made, as local R does.
    s = {};
    r->Execute("cat(nchar(x), exists('.ondrix_fim'))");
    EXPECT_EQ(s.saida, "4 TRUE\n");
    r->Execute("rm(list = ls(all.names = TRUE))");
    s = {};
    try {
      r->Execute("f <- function() stop('falhou'); f()");
      ADD_FAILURE() << "sem erro";
    } catch (const TErroComandoR& e) {
      EXPECT_EQ(e.MensagemR(), "Error in f() : falhou\n");
    }
    EXPECT_EQ(s.erro, "Error in f() : falhou\n");
    EXPECT_THROW(r->Execute("1 +"), TErroComandoR);
    // Queries give values as text, NA as nothing, without output.
    r->Execute("y <- c('a', NA, 'ç')");
    std::vector<std::optional<std::string>> valores;
    s = {};
    ASSERT_EQ(r->Controle()->Query("c(y, 1)", valores), 0);
    EXPECT_EQ(valores, (std::vector<std::optional<std::string>>{"a", std::nullopt, "ç", "1"}));
    EXPECT_NE(r->Controle()->Query("stop('nao')", valores), 0);
    EXPECT_NE(r->Servidor().ErrorDescription().find("nao"), std::string::npos);
    EXPECT_EQ(s.saida + s.erro, "");
    // A list defined from data, as the options dialog does.
    std::string erro;
    ASSERT_TRUE(r->Controle()->DefineList(
        "opcoes", {{"n", TValorR::Inteiro(3)}, {"ok", TValorR::Logico(true)}, {"x", TValorR::Numero(0.5)},
                   {"t", TValorR::Textos({"ção", "'); q('no"})}, {"nada", TValorR::Nulo()}},
        erro))
        << erro;
    ASSERT_EQ(r->Controle()->Query("c(opcoes$n + 1L, opcoes$ok, opcoes$x, opcoes$t, is.null(opcoes$nada), names(opcoes))",
                                   valores),
              0);
    EXPECT_EQ(valores, (std::vector<std::optional<std::string>>{"4", "TRUE", "0.5", "ção", "'); q('no", "TRUE", "n", "ok",
                                                                  "x", "t", "nada"}));
    // A script that takes R's output away from us gets it back for the next command.
    r->Execute("sink(); sink(type = 'message'); sink(tempfile())");
    s = {};
    r->Execute("cat('de volta\\n'); message('m')");
    EXPECT_EQ(s.saida, "de volta\n");
    EXPECT_EQ(s.erro, "m\n");
    // After an error the connection goes on.
    s = {};
    r->Execute("cat('ainda aqui')");
    EXPECT_EQ(s.saida, "ainda aqui\n");
    // Past 100 lines the capture starts afresh between commands: nothing lost or repeated.
    s = {};
    r->Execute("for (i in 1:250) cat(i, '\\n')");
    r->Execute("cat('depois\\n')");
    std::string linhas;
    for (int i = 1; i <= 250; ++i) linhas += std::to_string(i) + " \n";
    EXPECT_EQ(s.saida, linhas + "depois\n");
    // What the capture wrote last survives R's garbage collection until the next line.
    r->Execute("cat('um\\n'); message('m1')");
    r->Execute("x <- lapply(1:1e5, function(i) i); rm(x); invisible(gc())");
    s = {};
    r->Execute("cat('dois\\n'); message('m2')");
    EXPECT_EQ(s.saida, "dois\n");
    EXPECT_EQ(s.erro, "m2\n");
  }
}

// Each command is one request parsed by R on the server: incomplete and wrong ones fail with the
// message the local host gives (nothing of them runs), and what parses runs at top level as a
// command typed at the console would, stopping at its first error.
TEST_F(RserveReal, ComandoRodaNoTopoEErroDeSintaxeComoNoRLocal) {
  TRConnector local;
  struct TCaso {
    const char* comando;
    bool falha;
    const char* saida;
    const char* erro;  // the message; also what reaches the error stream
  } casos[] = {
      {"f <- function()", true, "", nullptr},
      {"1 +", true, "", nullptr},
      {"x <- (", true, "", nullptr},
      {"1 +* 2", true, "", nullptr},
      {"cat('a\\n'); y <- ", true, "", nullptr},
      {"stop('no topo')", true, "", "Error: no topo\n"},
      {"return(1); cat('depois')", true, "", "Error: no function to return from, jumping to top level\n"},
      {"cat('a\\n'); stop('b'); cat('c\\n')", true, "a\n", "Error: b\n"},
      {"print(sys.call()); cat(identical(parent.frame(), globalenv()), identical(environment(), globalenv()))", false,
       "NULL\nTRUE TRUE\n", nullptr},
      {"", false, "", nullptr},
      {"# só um comentário", false, "", nullptr},
      {"g <- function(x) {\n  x + 1\n}\ncat(g(1))", false, "2\n", nullptr},
      {"x <- 'ação'; cat(x, nchar(x), '\\n')", false, "ação 4 \n", nullptr},
  };
  for (TRserveTeste* servidor : {&ComOob(), &SemOob()}) {
    auto r = Conectar(Opcoes(*servidor, servidor == &ComOob()));
    for (const auto& c : casos) {
      SCOPED_TRACE(std::string(servidor == &ComOob() ? "com oob: " : "sem oob: ") + c.comando);
      r->Execute("rm(list = ls(all.names = TRUE))");
      TSaidas s;
      Ouvir(*r, s);
      std::string mensagem;
      try {
        r->Execute(c.comando);
      } catch (const TErroComandoR& e) {
        mensagem = e.MensagemR();
      }
      r->Controle()->SetOutputListener(nullptr);
      EXPECT_EQ(!mensagem.empty(), c.falha);
      EXPECT_EQ(s.saida, c.saida);
      if (c.erro) {
        EXPECT_EQ(mensagem, c.erro);
      } else if (c.falha) {
        // R's own wording, as the local host gives it (which leaves the last line break out).
        std::string doLocal;
        try {
          local.Execute(c.comando);
        } catch (const TErroComandoR& e) {
          doLocal = e.MensagemR();
        }
        EXPECT_EQ(mensagem, doLocal + "\n");
        EXPECT_NE(mensagem.find("Error in parse(text = "), std::string::npos);
      }
      EXPECT_EQ(s.erro, mensagem);
      // Nothing of a command that did not parse ran.
      if (c.falha && !c.erro) {
        std::vector<std::optional<std::string>> v;
        ASSERT_EQ(r->Controle()->Query("length(ls(all.names = TRUE))", v), 0);
        EXPECT_EQ(v, (std::vector<std::optional<std::string>>{"0"}));
      }
    }
    // A zero byte would cut the command short: refused whole.
    EXPECT_THROW(r->Execute(std::string("z <- 1\0; stop('x')", 19)), TErroComandoR);
    std::vector<std::optional<std::string>> v;
    ASSERT_EQ(r->Controle()->Query("exists('z')", v), 0);
    EXPECT_EQ(v, (std::vector<std::optional<std::string>>{"FALSE"}));
  }
}

// ondrix_tabela, ondrix_titulo and ondrix_texto on a server: the pieces reach the listener in
// their places among the output, as from the local host (with oob as they happen, without it
// at the command's end); outside a command they print.
TEST_F(RserveReal, TabelasDoServidorChegamComoDoRLocal) {
  using protocolo::TBlocoEstruturado;
  // What a listener hears, in order: output as "s:" / "e:" and each piece as "p<kind>:" with
  // its text or its cells.
  auto Registrar = [](IControleServidor* c, std::vector<std::string>& eventos) {
    c->SetOutputListener([&eventos](TCanalSaida canal, std::string_view t) {
      const std::string prefixo = canal == TCanalSaida::Saida ? "s:" : "e:";
      // Pieces of output between two pieces are one stretch, however they came.
      if (!eventos.empty() && eventos.back().rfind(prefixo, 0) == 0) eventos.back() += t;
      else eventos.push_back(prefixo + std::string(t));
    });
    c->SetStructuredListener([&eventos](const TBlocoEstruturado& b) {
      std::string t = "p" + std::to_string(b.tipo) + ":" + b.texto + b.titulo + "|" + b.nota + "|" + b.cabecalhoLinhas + "|";
      for (const auto& c : b.colunas) t += c + ",";
      t += "|";
      for (const auto& l : b.linhas) t += l + ",";
      t += "|";
      for (const auto& c : b.celulas) t += std::string(1, c.tipo) + c.texto + ",";
      eventos.push_back(t);
    });
  };
  const std::string script =
      "ondrix_titulo('Resumo ç')\n"
      "cat('antes\\n')\n"
      "d <- data.frame(n = c(1.5, NA), k = 2:3, t = c('x', NA), row.names = c('um', 'dois'))\n"
      "ondrix_tabela(d, titulo = 'Dados', nota = 'nota')\n"
      "ondrix_tabela(table(c('a', 'b', 'a')))\n"
      "message('aviso')\n"
      "ondrix_texto('Parágrafo')\n"
      "cat('fim\\n')\n";
  std::vector<std::string> doLocal;
  {
    TRConnector local;
    Registrar(local.Controle(), doLocal);
    local.Execute(script);
  }
  ASSERT_EQ(doLocal.size(), 7u);
  EXPECT_EQ(doLocal[0], "p2:Resumo ç|||||");
  EXPECT_EQ(doLocal[2], "p1:Dados|nota||n,k,t,|um,dois,|n1.5,i2,tx,aNA,i3,aNA,");
  for (TRserveTeste* servidor : {&ComOob(), &SemOob()}) {
    SCOPED_TRACE(servidor == &ComOob() ? "com oob" : "sem oob");
    auto r = Conectar(Opcoes(*servidor, servidor == &ComOob()));
    std::vector<std::string> eventos;
    Registrar(r->Controle(), eventos);
    r->Execute(script);
    if (servidor == &ComOob()) {
      EXPECT_EQ(eventos, doLocal);
      // A piece that does not make a table is refused with a line where it would have been,
      // and the command goes on.
      eventos.clear();
      r->Execute("Rserve::self.oobSend(list('ondrix.estruturado', 1L, list('sem', 'partes'))); cat('depois\\n')");
      EXPECT_EQ(eventos, (std::vector<std::string>{
                             "e:Uma tabela enviada pelo R foi recusada (a tabela não é uma lista de 8 partes).\n",
                             "s:depois\n"}));
    } else {
      // Without oob R's messages come after all of the command's output.
      std::vector<std::string> esperado;
      for (const auto& e : doLocal)
        if (e.rfind("e:", 0) != 0) esperado.push_back(e);
      for (size_t i = 1; i < esperado.size(); ++i)
        if (esperado[i].rfind("s:", 0) == 0 && esperado[i - 1].rfind("s:", 0) == 0) {
          esperado[i - 1] += esperado[i].substr(2);
          esperado.erase(esperado.begin() + static_cast<long>(i--));
        }
      esperado.push_back("e:aviso\n");
      EXPECT_EQ(eventos, esperado);
    }
    // A line left open is ended before the piece that follows it; after the command the
    // functions print, as outside a request locally.
    eventos.clear();
    r->Execute("cat('aberta'); ondrix_texto('depois')");
    EXPECT_EQ(eventos, (std::vector<std::string>{"s:aberta\n", "p3:depois|||||"}));
    std::vector<std::optional<std::string>> v;
    ASSERT_EQ(r->Controle()->Query("ondrix_titulo('fora')", v), 0);
    eventos.clear();
    r->Execute("invisible(NULL)");
    for (const auto& e : eventos) EXPECT_EQ(e.rfind("p", 0), std::string::npos) << e;
    r->Controle()->SetStructuredListener(nullptr);
    r->Controle()->SetOutputListener(nullptr);
  }
}

// On a server there are no R windows: whatever the mode asked, each page a run finishes is
// recorded there and reaches the run's local folder as PNG, SVG and PDF; panels of one layout
// are one page; a run without plots gives none; the device option comes back after the run.
TEST_F(RserveReal, GraficosDoServidorChegamPelaCaptura) {
  struct TCaso {
    const char* nome;
    TRserveTeste* servidor;
    bool tls;
    const char* script;
    int paginas;
  } casos[] = {
      {"dois gráficos, o segundo com dois painéis", &ComOob(), true,
       "plot(1:10); par(mfrow = c(1, 2)); plot(1); plot(2); cat('fim')", 2},
      {"um gráfico de base e um de grid, sem mensagens fora de banda", &SemOob(), false,
       "plot(3); grid::grid.newpage(); grid::grid.rect()", 2},
      {"sem gráficos", &ComOob(), true, "x <- 1", 0},
      {"uma página aberta no fim e um arquivo do próprio script fora da captura", &SemOob(), false,
       "png(tempfile()); plot(9); dev.off(); hist(rnorm(10))", 1},
      // What a device's display list holds before its first page (par(), layout()) is no page.
      {"dois dispositivos abertos pelo script, cada um com par() antes do primeiro gráfico", &ComOob(), false,
       "dev.new(); par(mfrow = c(1, 2)); hist(1:10); hist(1:5); dev.new(); layout(1); par(mar = c(2, 2, 1, 1)); "
       "boxplot(1:10); dev.off(); dev.new(); par(las = 1); plot(2)", 3},
  };
  int n = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    auto r = Conectar(Opcoes(*c.servidor, c.tls));
    std::vector<TGraficoCapturado> vistos;
    r->Controle()->SetPlotListener([&](const TGraficoCapturado& g) { vistos.push_back(g); });
    const std::string pasta = tmp.Caminho() + "graficos" + std::to_string(++n);
    r->Execute("antes <- getOption('device')");
    r->Controle()->BeginPlotCapture(TModoGraficos::SomenteJanelas, pasta);
    r->Execute(c.script);
    r->Controle()->EndPlotCapture();
    ASSERT_EQ(static_cast<int>(vistos.size()), c.paginas);
    for (size_t i = 0; i < vistos.size(); ++i) {
      const TGraficoCapturado& g = vistos[i];
      EXPECT_EQ(g.erro, "");
      EXPECT_EQ(g.pasta, pasta);
      EXPECT_EQ(g.numero, static_cast<int>(i + 1));
      EXPECT_EQ(g.larguraPx, 7 * 192);
      EXPECT_EQ(g.alturaPx, 7 * 192);
      for (const auto& [arquivo, inicio] : {std::pair{g.png, std::string("\x89PNG")}, {g.svg, std::string("<?xml")},
                                            {g.pdf, std::string("%PDF")}}) {
        EXPECT_EQ(std::filesystem::path(arquivo).parent_path(), std::filesystem::path(pasta));
        EXPECT_EQ(LerArquivo(arquivo).substr(0, inicio.size()), inicio) << arquivo;
      }
    }
    std::vector<std::optional<std::string>> valores;
    ASSERT_EQ(r->Controle()->Query("c(is.null(dev.list()), identical(antes, getOption('device')), "
                                   "length(list.files(file.path(getwd(), 'ondrix', 'graficos'))) == 0L)",
                                   valores),
              0);
    EXPECT_EQ(valores, (std::vector<std::optional<std::string>>{"TRUE", "TRUE", "TRUE"}));
    // Outside a capture nothing is recorded.
    vistos.clear();
    r->Execute("plot(1); dev.off()");
    r->Controle()->EndPlotCapture();
    EXPECT_TRUE(vistos.empty());
  }
}

// With `oob enable` R's questions on the server reach the question listener with the fields the
// local host gives, and the answer (from the listener or later, from the wait) goes back to R;
// a console read is echoed after its prompt as a terminal shows it; without oob, or without a
// listener, R hears end of input at once, as before.
TEST_F(RserveReal, PerguntasDoRNoServidorChegamAoOuvinte) {
  struct TCaso {
    const char* nome;
    bool comOob;
    bool ouvinte;
    bool depois;  // answered from the wait, not from the listener
    const char* comando;
    TPerguntaR esperada;
    TRespostaR resposta;
    const char* saida;
  } casos[] = {
      {"readline respondido pelo ouvinte", true, true, false, "cat(readline('Nome? '))",
       {TPerguntaR::TTipo::Linha, "Nome? "}, {TRespostaR::TEstado::Dada, "ção 100% \"sim\""},
       "Nome? ção 100% \"sim\"\nção 100% \"sim\"\n"},
      {"readline de dentro de outro namespace", true, true, true, "cat(local(readline('Ns? '), envir = asNamespace('tools')))",
       {TPerguntaR::TTipo::Linha, "Ns? "}, {TRespostaR::TEstado::Dada, "ok"}, "Ns? ok\nok\n"},
      {"select.list com pré-seleção", true, true, true, "cat(select.list(c('a', 'b', 'c'), preselect = 'b', title = 'Qual?'))",
       {TPerguntaR::TTipo::Lista, "Qual?", false, false, {"a", "b", "c"}, {1}}, {TRespostaR::TEstado::Dada, {}, {}, {2}},
       "c\n"},
      {"select.list múltiplo, graphics = TRUE", true, true, false,
       "cat(select.list(c('x', 'y', 'z'), multiple = TRUE, graphics = TRUE), sep = ',')",
       {TPerguntaR::TTipo::Lista, "", true, false, {"x", "y", "z"}}, {TRespostaR::TEstado::Dada, {}, {}, {0, 2}}, "x,z\n"},
      {"select.list cancelado", true, true, false, "cat('[', select.list(c('a', 'b')), ']', sep = '')",
       {TPerguntaR::TTipo::Lista, "", false, false, {"a", "b"}}, {TRespostaR::TEstado::Cancelada}, "[]\n"},
      {"select.list de dentro de utils", true, true, false, "cat(utils::select.list(c('p', 'q')))",
       {TPerguntaR::TTipo::Lista, "", false, false, {"p", "q"}}, {TRespostaR::TEstado::Dada, {}, {}, {1}}, "q\n"},
      {"scan do console", true, true, true, "x <- scan(what = '', n = 1, quiet = TRUE); cat('[', x, ']', sep = '')",
       {TPerguntaR::TTipo::Linha, "1: "}, {TRespostaR::TEstado::Dada, "palavra"}, "1: palavra\n[palavra]\n"},
      {"scan do console: fim da entrada", true, true, false, "cat(length(scan(what = '', quiet = TRUE)))",
       {TPerguntaR::TTipo::Linha, "1: "}, {TRespostaR::TEstado::FimDaEntrada}, "0\n"},
      {"readLines(stdin())", true, true, false, "cat('[', readLines(stdin(), n = 1), ']', sep = '')",
       {TPerguntaR::TTipo::Linha, ""}, {TRespostaR::TEstado::Dada, "uma ção"}, "uma ção\n[uma ção]\n"},
      {"readLines('stdin') lê o console", true, true, false, "cat('[', readLines('stdin', n = 1), ']', sep = '')",
       {TPerguntaR::TTipo::Linha, ""}, {TRespostaR::TEstado::Dada, "x"}, "x\n[x]\n"},
      {"menu respondido depois, na espera", true, true, true, "cat(menu(c('a', 'b', 'c'), title = 'Qual?'))",
       {TPerguntaR::TTipo::Lista, "Qual?", false, false, {"a", "b", "c"}}, {TRespostaR::TEstado::Dada, {}, {}, {1}}, "2\n"},
      {"askYesNo cancelado", true, true, false, "cat(askYesNo('Continuar?', default = FALSE))",
       {TPerguntaR::TTipo::SimNao, "Continuar?", false, false, {}, {}, false, {"Yes", "No", "Cancel"}},
       {TRespostaR::TEstado::Cancelada}, "NA\n"},
      {"askYesNo: sim", true, true, true, "cat(askYesNo('Continuar?', default = NA))",
       {TPerguntaR::TTipo::SimNao, "Continuar?", false, false, {}, {}, std::nullopt, {"Yes", "No", "Cancel"}},
       {TRespostaR::TEstado::Dada, {}, {}, {}, true}, "TRUE\n"},
      {"sem ouvinte: fim da entrada", true, false, false, "cat('[', readline('x? '), ']', sep = '')", {}, {}, "[]\n"},
      {"sem mensagens fora de banda: como antes", false, true, false, "cat('[', readline('x? '), ']', sep = '')", {}, {},
       "[]\n"},
      {"sem mensagens fora de banda: scan lê fim da entrada", false, true, false,
       "cat(length(scan(what = '', quiet = TRUE)))", {}, {}, "0\n"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    auto r = Conectar(Opcoes(c.comOob ? ComOob() : SemOob(), c.comOob));
    std::vector<TPerguntaR> vistas;
    int nulos = 0;
    bool pendente = false;
    IControleServidor* controle = r->Controle();
    if (c.ouvinte)
      controle->SetQuestionListener([&](const TPerguntaR* p) {
        if (!p) return ++nulos, void();
        vistas.push_back(*p);
        if (c.depois) pendente = true;
        else controle->Answer(c.resposta);
      });
    Esperar(*r, [&] {
      if (std::exchange(pendente, false)) controle->Answer(c.resposta);
    });
    TSaidas s;
    Ouvir(*r, s);
    r->Execute(c.comando);
    EXPECT_EQ(s.saida, c.saida);
    EXPECT_EQ(nulos, 0);
    if (c.ouvinte && c.comOob) {
      ASSERT_EQ(vistas.size(), 1u);
      EXPECT_EQ(vistas[0], c.esperada);
    } else {
      EXPECT_TRUE(vistas.empty());
    }
    // The connection goes on as before.
    s = {};
    r->Execute("cat('ainda')");
    EXPECT_EQ(s.saida, "ainda\n");
  }
}

// A console read the user cancels stops the command, as on local R, and the connection goes
// on; file.choose() names nothing on the server and says so in R's error, with or without oob.
TEST_F(RserveReal, LeituraCanceladaInterrompeEFileChooseDizPorQue) {
  for (const char* comando : {"x <- readline('N? '); cat('seguiu')", "x <- scan(what = ''); cat('seguiu')"}) {
    SCOPED_TRACE(comando);
    auto r = Conectar(Opcoes(ComOob(), true));
    IControleServidor* controle = r->Controle();
    controle->SetQuestionListener([&](const TPerguntaR* p) {
      if (p) controle->Answer({TRespostaR::TEstado::Cancelada});
    });
    Esperar(*r, nullptr);
    TSaidas s;
    Ouvir(*r, s);
    try {
      r->Execute(comando);
      ADD_FAILURE() << "seguiu depois de cancelada";
    } catch (const TErroComandoR& e) {
      EXPECT_NE(e.MensagemR().find("interrupted"), std::string::npos) << e.MensagemR();
    }
    EXPECT_EQ(s.saida.find("seguiu"), std::string::npos) << s.saida;
    s = {};
    r->Execute("cat('ainda')");
    EXPECT_EQ(s.saida, "ainda\n");
  }
  for (bool oob : {true, false}) {
    SCOPED_TRACE(oob ? "com oob" : "sem oob");
    auto r = Conectar(Opcoes(oob ? ComOob() : SemOob(), oob));
    bool perguntou = false;
    r->Controle()->SetQuestionListener([&](const TPerguntaR* p) { perguntou = perguntou || p; });
    try {
      r->Execute("f <- file.choose()");
      ADD_FAILURE() << "file.choose() deu um caminho";
    } catch (const TErroComandoR& e) {
      EXPECT_NE(e.MensagemR().find("não vê os arquivos deste computador"), std::string::npos) << e.MensagemR();
    }
    EXPECT_FALSE(perguntou);
  }
}

TEST_F(RserveReal, PacoteRodaNumaPastaDaConexaoEOQueEscreveVolta) {
  auto r = Conectar(Opcoes(ComOob(), true));
  auto* arquivos = dynamic_cast<IArquivosServidor*>(&r->Servidor());
  ASSERT_NE(arquivos, nullptr);
  EXPECT_EQ(arquivos->VersaoR(), VersaoDoRInstalado());
  const std::string pacote = tmp.Caminho() + "pacote/";
  std::filesystem::create_directories(pacote);
  EscreverArquivo(pacote + "dados.txt", "um\ndois\n");
  EscreverArquivo(pacote + "script.R",
                  "d <- readLines('dados.txt')\n"
                  "writeLines(toupper(d), 'resultado.txt')\n"
                  "dir.create('sub'); writeLines('b', 'sub/b.txt')\n"
                  "file.symlink('/etc/hostname', 'fora')\n"
                  "cat(basename(dirname(getwd())))\n");
  TSaidas s;
  Ouvir(*r, s);
  r->SetWorkDir(pacote);
  const std::string remota = r->WorkDirR;
  EXPECT_NE(remota, pacote);
  r->SourceFile("script.R");
  EXPECT_EQ(s.saida, "pacotes\n");
  const auto lista = arquivos->ArquivosNoServidor(pacote);
  for (const char* esperado : {"dados.txt", "script.R", "resultado.txt", "sub/b.txt"})
    EXPECT_NE(std::find(lista.begin(), lista.end(), esperado), lista.end()) << esperado;
  EXPECT_EQ(std::find(lista.begin(), lista.end(), "fora"), lista.end()) << "um link para fora da pasta não é listado";
  const std::string destino = tmp.Caminho() + "baixados/";
  arquivos->Baixar(pacote, "resultado.txt", destino);
  arquivos->Baixar(pacote, "sub/b.txt", destino);
  EXPECT_EQ(LerArquivo(destino + "resultado.txt"), "UM\nDOIS\n");
  EXPECT_EQ(LerArquivo(destino + "sub/b.txt"), "b\n");
  for (const char* hostil : {"../fora.txt", "/etc/passwd", "sub/../../x"})
    EXPECT_THROW(arquivos->Baixar(pacote, hostil, destino), std::runtime_error) << hostil;

  // Unchanged: the same folder, not sent again (what the run wrote is still there).
  r->SetWorkDir(pacote);
  EXPECT_EQ(r->WorkDirR, remota);
  const auto deNovo = arquivos->ArquivosNoServidor(pacote);
  EXPECT_NE(std::find(deNovo.begin(), deNovo.end(), "resultado.txt"), deNovo.end());
  // Changed: a new folder with the new content.
  EscreverArquivo(pacote + "dados.txt", "três\n");
  r->SetWorkDir(pacote);
  EXPECT_NE(r->WorkDirR, remota);
  r->SourceFile("script.R");
  arquivos->Baixar(pacote, "resultado.txt", destino);
  EXPECT_EQ(LerArquivo(destino + "resultado.txt"), "TRÊS\n");
  // The program's own folder is the connection's folder on the server, not a copy.
  r->SetWorkDir(PastaAplicacao);
  EXPECT_EQ(r->WorkDirR.find("/pacotes/"), std::string::npos);
  // Nor the extraction root, though the catalogue keeps its records there as files.
  std::filesystem::create_directories(PastaTemp);
  EscreverArquivo(PastaTemp + "teste-servidor.extracao", "registro");
  r->SetWorkDir(PastaTemp);
  EXPECT_EQ(r->WorkDirR.find("/pacotes/"), std::string::npos);
  std::filesystem::remove(PastaTemp + "teste-servidor.extracao");
}

TEST_F(RserveReal, CadaFalhaTemSuaMensagemEConectarFuncionaDepois) {
  TNaoRserve http("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
  TNaoRserve mudo("");
  const int fechada = PortaLivre();
  struct TCaso {
    const char* nome;
    std::function<void(TOpcoesServidorRserve&)> mudar;
    TFalhaRserve falha;
    const char* trecho;
  } casos[] = {
      {"senha errada", [](auto& o) { o.senha = "errada"; }, TFalhaRserve::Autenticacao, "recusou o usuário ou a senha"},
      {"usuário desconhecido", [](auto& o) { o.usuario = "bruno"; }, TFalhaRserve::Autenticacao, "recusou o usuário"},
      {"certificado de outro", [&](auto& o) { o.arquivoCa = ComOob().OutroCertificado(); }, TFalhaRserve::Certificado,
       "certificado"},
      {"TLS exigido de um servidor sem TLS", [&](auto& o) { o.porta = SemOob().Porta(); }, TFalhaRserve::TlsAusente,
       "não oferece conexão segura"},
      {"servidor HTTP", [&](auto& o) { o.porta = http.Porta(); }, TFalhaRserve::NaoRserve, "não é um Rserve"},
      {"servidor que fecha calado", [&](auto& o) { o.porta = mudo.Porta(); }, TFalhaRserve::NaoRserve, "não é um Rserve"},
      {"porta fechada", [&](auto& o) { o.porta = fechada; }, TFalhaRserve::Conexao, "Não foi possível conectar"},
      {"nome que não existe", [](auto& o) { o.host = "nao-existe.invalid"; }, TFalhaRserve::Conexao, "nao-existe.invalid"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TOpcoesServidorRserve o = Opcoes(ComOob(), true);
    c.mudar(o);
    TClienteRserve cliente;
    try {
      cliente.Conectar(o);
      ADD_FAILURE() << "conectou";
    } catch (const TErroRserve& e) {
      EXPECT_EQ(e.Falha(), c.falha) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.trecho), std::string::npos) << e.what();
    }
    EXPECT_FALSE(cliente.Conectado());
    // The same binding refuses with the message and then connects once the settings are right.
    auto servidor = CriarServidorRserve(o);
    EXPECT_NE(servidor->InitConnector("R"), 0);
    EXPECT_FALSE(servidor->ErrorDescription().empty());
    EXPECT_NO_THROW(Conectar(Opcoes(ComOob(), true))->Execute("invisible(NULL)"));
  }
}

TEST_F(RserveReal, ConexaoQueCaiEntreComandosEhAvisadaUmaVez) {
  auto r = Conectar(Opcoes(SemOob(), false));
  std::vector<std::string> fins;
  r->Controle()->SetEndListener([&](const std::string& m) { fins.push_back(m); });
  const int pid = PidDoR(*r);
  kill(pid, SIGKILL);
  const int fd = r->Controle()->ChannelDescriptor();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(Ate([&] {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 10) > 0;
  }));
  r->Controle()->ProcessPending();
  ASSERT_EQ(fins.size(), 1u);
  EXPECT_NE(fins[0].find("caiu"), std::string::npos) << fins[0];
  EXPECT_EQ(r->Controle()->ChannelDescriptor(), -1);
  EXPECT_THROW(r->Execute("invisible(NULL)"), TErroComandoR);
  EXPECT_EQ(r->GetErrorCode(), ErroRTerminado);
  r->Controle()->ProcessPending();
  EXPECT_EQ(fins.size(), 1u);
  EXPECT_NO_THROW(Conectar(Opcoes(SemOob(), false))->Execute("invisible(NULL)"));
}

TEST_F(RserveReal, ComandoEmCursoNaConexaoQueCaiNaoEhReenviado) {
  const std::string marca = tmp.Caminho() + "marca";
  for (TRserveTeste* servidor : {&ComOob(), &SemOob()}) {
    std::filesystem::remove(marca);
    const bool tls = servidor == &ComOob();
    auto r = Conectar(Opcoes(*servidor, tls));
    const int pid = PidDoR(*r);
    Esperar(*r, [&] {
      if (std::filesystem::exists(marca)) kill(pid, SIGKILL);
    });
    try {
      r->Execute("cat('x\\n', file = '" + marca + "', append = TRUE); Sys.sleep(60)");
      ADD_FAILURE() << "o comando terminou";
    } catch (const TErroComandoR& e) {
      EXPECT_NE(e.MensagemR().find("caiu"), std::string::npos) << e.MensagemR();
    }
    r->Controle()->SetWaiter(nullptr);
    EXPECT_THROW(r->Execute("invisible(NULL)"), TErroComandoR);
    auto novo = Conectar(Opcoes(*servidor, tls));
    novo->Execute("invisible(NULL)");
    EXPECT_EQ(LerArquivo(marca), "x\n");
  }
}

TEST_F(RserveReal, ServidorReiniciadoDerrubaAConexaoEConectarVoltaAFuncionar) {
  auto r = Conectar(Opcoes(SemOob(), false));
  std::string fim;
  r->Controle()->SetEndListener([&](const std::string& m) { fim = m; });
  SemOob().Parar();
  SemOob().Iniciar();
  ASSERT_TRUE(Ate([&] {
    r->Controle()->ProcessPending();
    return !fim.empty();
  }));
  EXPECT_NE(fim.find("caiu"), std::string::npos);
  EXPECT_NO_THROW(Conectar(Opcoes(SemOob(), false))->Execute("invisible(NULL)"));
}

TEST_F(RserveReal, InterromperChegaAoRDoServidorLocal) {
  auto r = Conectar(Opcoes(ComOob(), true));
  ASSERT_TRUE(r->Controle()->PodeInterromper());
  const auto inicio = std::chrono::steady_clock::now();
  bool pedido = false;
  Esperar(*r, [&] {
    if (!pedido && std::chrono::steady_clock::now() - inicio > std::chrono::milliseconds(300)) {
      pedido = true;
      r->Controle()->Interrupt();
    }
  });
  try {
    r->Execute("Sys.sleep(60)");
    ADD_FAILURE() << "não foi interrompido";
  } catch (const TErroComandoR& e) {
    EXPECT_NE(e.MensagemR().find("interrupted"), std::string::npos) << e.MensagemR();
  }
  r->Controle()->SetWaiter(nullptr);
  TSaidas s;
  Ouvir(*r, s);
  r->Execute("cat('segue')");
  EXPECT_EQ(s.saida, "segue\n");
}
