// The whole R link against real R: ondrix-rhost started from the bundle, driven through the
// connector. Each test has its own R and its own temporary folder.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RCom.h"
#include "uDefOndrix.h"
#include "Erros.h"
#include "Programa.h"

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

namespace {

// R string literal of a path, for commands the tests build themselves.
std::string Str(const fs::path& p) { return "\"" + LiteralR(p.string()) + "\""; }

// A waiter that sleeps on the channel at most 20 ms, then runs `acao` with the time elapsed.
std::function<void(int)> Esperador(std::function<void(double segundos)> acao) {
  auto inicio = std::make_shared<Relogio::time_point>(Relogio::now());
  return [inicio, acao](int fd) {
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 20);
    acao(std::chrono::duration<double>(Relogio::now() - *inicio).count());
  };
}

struct TSaidaColetada {
  std::string saida, erro, tudo;
};

class TesteR : public ::testing::Test {
 protected:
  void SetUp() override { programa_.emplace((pasta_ / "ondrix").string(), TModulos::Pastas); }
  void TearDown() override { programa_.reset(); }
  std::string Pasta() const { return pasta_.string() + "/"; }

  std::unique_ptr<TRConnector> Conectar() {
    auto c = std::make_unique<TRConnector>();
    Coletar(*c->Controle());
    return c;
  }
  void Coletar(IControleServidor& s) {
    auto col = saida_;
    s.SetOutputListener([col](TCanalSaida canal, std::string_view t) {
      (canal == TCanalSaida::Saida ? col->saida : col->erro).append(t);
      col->tudo.append(t);
    });
  }

  TPastaTemporaria tmp_;
  fs::path pasta_ = fs::path(tmp_.Caminho()).parent_path();  // no trailing '/'
  std::optional<TPrograma> programa_;
  std::shared_ptr<TSaidaColetada> saida_ = std::make_shared<TSaidaColetada>();
};

// Forwards to a real server and, on close, first records how many graphics devices R has.
class TServidorEspiao : public IStatConnector {
 public:
  TServidorEspiao(std::unique_ptr<IStatConnector> real, fs::path contagem, std::vector<std::string>& log)
      : real_(std::move(real)), contagem_(std::move(contagem)), log_(log) {}
  int32_t InitConnector(const std::string& n) override { return real_->InitConnector(n); }
  int32_t CloseConnector() override {
    log_.push_back("CloseConnector");
    real_->EvaluateNoReturn("writeLines(as.character(length(dev.list())), " + Str(contagem_) + ")");
    return real_->CloseConnector();
  }
  int32_t EvaluateNoReturn(const std::string& e) override {
    log_.push_back(e);
    return real_->EvaluateNoReturn(e);
  }
  int32_t GetErrorCode(int32_t& c) override { return real_->GetErrorCode(c); }
  int32_t GetErrorMessage(std::string& m) override { return real_->GetErrorMessage(m); }
  std::string ErrorDescription() const override { return real_->ErrorDescription(); }

 private:
  std::unique_ptr<IStatConnector> real_;
  fs::path contagem_;
  std::vector<std::string>& log_;
};

}  // namespace

TEST_F(TesteR, IniciaEMudaDePasta) {
  auto c = Conectar();
  EXPECT_EQ(c->GetErrorCode(), 0);
  EXPECT_EQ(c->GetErrorMessage(), "");
  EXPECT_EQ(c->WorkDir, Pasta());
  c->Execute("writeLines(getwd(), 'wd.txt')");
  EXPECT_EQ(LerArquivoSeHouver(pasta_ / "wd.txt"), pasta_.string() + "\n");

  // No trailing separator, blanks, accents and quotes in folder names.
  for (std::string nome : {"pacote 1", "análise", "a\"b'c", "x\\y", "latin\xe9"}) {
    fs::create_directories(pasta_ / nome);
    c->SetWorkDir((pasta_ / nome).string());
    EXPECT_EQ(c->WorkDir, (pasta_ / nome).string() + "/");
    c->Execute("writeLines(getwd(), 'wd.txt')");
    EXPECT_EQ(LerArquivoSeHouver(pasta_ / nome / "wd.txt"), (pasta_ / nome).string() + "\n") << nome;
  }
}

TEST_F(TesteR, SourceFileRodaOScriptNaPastaDele) {
  auto c = Conectar();
  fs::create_directories(pasta_ / "pacote");
  EscreverArquivo(pasta_ / "pacote" / "dados.csv", "v\n1\n2\n3\n");
  EscreverArquivo(pasta_ / "pacote" / "script.R",
           "d <- read.csv('dados.csv')\n"
           "x <- sum(d$v) + sum(1:10)\n"
           "writeLines(as.character(x), 'saida.txt')\n"
           "cat('pronto\\n')\n");
  c->SetWorkDir((pasta_ / "pacote").string());
  c->SourceFile("script.R");
  EXPECT_EQ(LerArquivoSeHouver(pasta_ / "pacote" / "saida.txt"), "61\n");
  EXPECT_NE(saida_->saida.find("pronto\n"), std::string::npos);
  // The script ran in the global environment: its variables stay for the next command.
  EXPECT_NO_THROW(c->Execute("stopifnot(x == 61)"));
  EXPECT_EQ(MensagemDoErro([&] { c->Execute("stopifnot(x == 62)"); }), "Error EvaluateNoReturn \"stopifnot(x == 62)\"");
}

TEST_F(TesteR, ErrosDoRChegamComOTextoDoR) {
  auto c = Conectar();
  EscreverArquivo(pasta_ / "falha.R", "f <- function() stop('inner')\nf()\n");
  EscreverArquivo(pasta_ / "sintaxe.R", "x <- (1 + \n");
  struct Caso {
    std::function<void()> acao;
    std::string mensagem;  // raised by the connector
    std::string doR;       // part of the server's error text
  };
  const Caso casos[] = {
      {[&] { c->SourceFile("falha.R"); }, "Error sourcing " + Pasta() + "falha.R to R", "inner"},
      {[&] { c->SourceFile("sintaxe.R"); }, "Error sourcing " + Pasta() + "sintaxe.R to R", "unexpected end of input"},
      {[&] { c->SourceFile("falta.R"); }, "File " + Pasta() + "falta.R not found", ""},
      {[&] { c->Execute("f("); }, "Error EvaluateNoReturn \"f(\"", "unexpected end of input"},
      {[&] { c->Execute("1 +* 2"); }, "Error EvaluateNoReturn \"1 +* 2\"", "unexpected '*'"},
      {[&] { c->Execute("g <- function() stop('dentro'); g()"); }, "Error EvaluateNoReturn \"g <- function() stop('dentro'); g()\"",
       "Error in g() : dentro"},
      {[&] { c->Execute("nao_existe()"); }, "Error EvaluateNoReturn \"nao_existe()\"", "could not find function"},
      // what() ends at the nul
      {[&] { c->Execute(std::string("x <- 'a\0b'", 10)); }, "Error EvaluateNoReturn \"x <- 'a", "nul"},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(MensagemDoErro(caso.acao), caso.mensagem);
    if (caso.doR.empty()) continue;
    EXPECT_EQ(c->GetErrorCode(), ErroRComando) << caso.mensagem;
    EXPECT_NE(c->GetErrorMessage().find(caso.doR), std::string::npos) << c->GetErrorMessage();
    // Success clears the last failure.
    c->Execute("invisible(NULL)");
    EXPECT_EQ(c->GetErrorCode(), 0);
    EXPECT_EQ(c->GetErrorMessage(), "");
  }
  // Expressions after a failing one do not run.
  EXPECT_ANY_THROW(c->Execute("a <- 1; stop('x'); a <- 2"));
  EXPECT_NO_THROW(c->Execute("stopifnot(a == 1)"));
}

TEST_F(TesteR, FimDoRERelatadoSemTravar) {
  struct Caso {
    std::string comando, como;
  };
  const Caso casos[] = {
      {".Last <- function() writeLines('last', 'last.txt'); quit(status = 3)", "R ended (exit status 3)"},
      {"q('no')", "R ended (exit status 0)"},
      {"tools::pskill(Sys.getpid(), 11)", "R ended (killed by signal 11"},
  };
  // Under AddressSanitizer the host would report the segfault itself and exit with 1.
  std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
  setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "handle_segv=0").c_str(), 1);
  for (const auto& caso : casos) {
    fs::remove(pasta_ / "last.txt");
    auto c = Conectar();
    std::vector<std::string> fins;
    c->Controle()->SetEndListener([&](const std::string& m) { fins.push_back(m); });
    EscreverArquivo(pasta_ / "s.R", "1\n");
    EXPECT_EQ(MensagemDoErro([&] { c->Execute(caso.comando); }), "Error EvaluateNoReturn \"" + caso.comando + "\"");
    EXPECT_EQ(c->GetErrorCode(), ErroRTerminado);
    EXPECT_EQ(c->GetErrorMessage().rfind(caso.como, 0), 0u) << c->GetErrorMessage();
    ASSERT_EQ(fins.size(), 1u);
    EXPECT_EQ(fins[0], c->GetErrorMessage());
    // Everything after fails at once.
    EXPECT_EQ(MensagemDoErro([&] { c->Execute("1"); }), "Error EvaluateNoReturn \"1\"");
    EXPECT_EQ(MensagemDoErro([&] { c->SourceFile("s.R"); }), "Error sourcing " + Pasta() + "s.R to R");
    EXPECT_EQ(c->GetErrorMessage().rfind(caso.como, 0), 0u);
    c.reset();
    EXPECT_EQ(fins.size(), 1u);
  }
  EXPECT_EQ(LerArquivoSeHouver(pasta_ / "last.txt"), "");  // the last case was a crash: no .Last
}

TEST_F(TesteR, QuitExecutaLast) {
  auto c = Conectar();
  EXPECT_ANY_THROW(c->Execute(".Last <- function() writeLines('last', 'last.txt'); quit(status = 3)"));
  EXPECT_EQ(LerArquivoSeHouver(pasta_ / "last.txt"), "last\n");
}

TEST_F(TesteR, LeituraDoConsoleNaoTrava) {
  // Every read gets the empty answer and end of input at once, however often a command asks.
  const std::string respondidos[] = {
      "x <- readline('Nome: '); stopifnot(identical(x, ''))",
      "x <- scan(what = '', quiet = TRUE); stopifnot(length(x) == 0)",
      "for (i in 1:50) stopifnot(identical(readline('de novo? '), ''))",
      "browser()",
  };
  auto c = Conectar();
  for (const auto& comando : respondidos) {
    EXPECT_NO_THROW(c->Execute(comando)) << comando << ": " << c->GetErrorMessage();
    EXPECT_NO_THROW(c->Execute("invisible(NULL)"));
  }
  // Prompts are shown, though nobody answers them.
  EXPECT_NE(saida_->saida.find("Nome: "), std::string::npos);
  // A command that asks until it hears an answer asks on, as at a console, and ends when it
  // is interrupted; the next command runs.
  const std::string semFim[] = {
      "repeat readline('de novo? ')",
      "while (TRUE) { r <- readline(); if (nzchar(r)) break }",
      "menu(c('a', 'b'))",  // asks again after an empty answer
  };
  IControleServidor& s = *c->Controle();
  for (const auto& comando : semFim) {
    bool enviado = false;
    s.SetWaiter(Esperador([&](double t) {
      if (!enviado && t > 0.3) {
        s.Interrupt();
        enviado = true;
      }
    }));
    EXPECT_EQ(MensagemDoErro([&] { c->Execute(comando); }), "Error EvaluateNoReturn \"" + comando + "\"");
    EXPECT_TRUE(enviado) << comando;
    EXPECT_NE(c->GetErrorMessage().find("interrupt"), std::string::npos) << c->GetErrorMessage();
    s.SetWaiter(nullptr);
    EXPECT_NO_THROW(c->Execute("invisible(NULL)"));
  }
  // A script asking for input does not hang either.
  EscreverArquivo(pasta_ / "pergunta.R", "n <- readline('Quantos? ')\nwriteLines(paste0('[', n, ']'), 'resp.txt')\n");
  c->SourceFile("pergunta.R");
  EXPECT_EQ(LerArquivoSeHouver(pasta_ / "resp.txt"), "[]\n");
}

TEST_F(TesteR, LiberarFechaOsGraficosAntesDeFecharR) {
  std::vector<std::string> log;
  fs::path contagem = pasta_ / "dispositivos.txt";
  auto c = std::make_unique<TRConnector>(std::make_unique<TServidorEspiao>(CriarServidorR(), contagem, log));
  // An X11 window where there is a display (the test run has Xvfb), a file device besides.
  // Xvfb resets when its last client leaves and refuses connections meanwhile: retry a little.
  c->Execute(
      "abrir <- function() { for (i in 1:30) { if (!inherits(try(x11(), silent = TRUE), 'try-error')) return(); "
      "Sys.sleep(0.1) }; pdf(NULL) }; if (nzchar(Sys.getenv('DISPLAY'))) abrir() else pdf(NULL); plot(1:10)");
  c->Execute("pdf(NULL); plot(1)");
  c->Execute("writeLines(as.character(length(dev.list())), " + Str(pasta_ / "antes.txt") + ")");
  EXPECT_EQ(LerArquivoSeHouver(pasta_ / "antes.txt"), "2\n");
  c.reset();
  EXPECT_EQ(LerArquivoSeHouver(contagem), "0\n");
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "graphics.off()");
  EXPECT_EQ(log.back(), "CloseConnector");
}

TEST_F(TesteR, FecharNaoDeixaProcessoNemTemporarios) {
  auto c = Conectar();
  c->Execute("writeLines(c(as.character(Sys.getpid()), tempdir()), 'r.txt')");
  std::istringstream linhas(LerArquivoSeHouver(pasta_ / "r.txt"));
  pid_t pid = 0;
  std::string temp;
  linhas >> pid >> temp;
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(fs::is_directory(temp));
  c->CloseConnector();
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(MensagemDoErro([&] { c->Execute("1"); }), "Error EvaluateNoReturn \"1\"");
  EXPECT_EQ(c->GetErrorMessage(), "R was closed");
}

TEST_F(TesteR, InterromperParaOComandoEOProximoFunciona) {
  const std::string casos[] = {"Sys.sleep(30)", "repeat {}", "for (i in 1:1e9) i"};
  auto c = Conectar();
  IControleServidor& s = *c->Controle();
  for (const auto& comando : casos) {
    bool enviado = false;
    s.SetWaiter(Esperador([&](double t) {
      if (!enviado && t > 0.3) {
        s.Interrupt();
        enviado = true;
      }
    }));
    EXPECT_EQ(MensagemDoErro([&] { c->Execute(comando); }), "Error EvaluateNoReturn \"" + comando + "\"");
    EXPECT_TRUE(enviado);
    EXPECT_EQ(c->GetErrorCode(), ErroRComando);
    EXPECT_NE(c->GetErrorMessage().find("interrupt"), std::string::npos) << c->GetErrorMessage();
    s.SetWaiter(nullptr);
    c->Execute("writeLines('ok', 'depois.txt')");
    EXPECT_EQ(LerArquivoSeHouver(pasta_ / "depois.txt"), "ok\n");
    fs::remove(pasta_ / "depois.txt");
  }
  // An interrupt while idle does not spill into the next command.
  s.Interrupt();
  EXPECT_NO_THROW(c->Execute("Sys.sleep(0.2)"));
}

TEST_F(TesteR, InterrupcaoDuranteUmComandoCurtoParaOResto) {
  // Asked on the first wait of a command too short to look for interrupts (or before the host
  // started it): the run must still stop, at this command or at its next one.
  auto c = Conectar();
  IControleServidor& s = *c->Controle();
  for (int rodada = 0; rodada < 5; ++rodada) {
    SCOPED_TRACE(rodada);
    bool enviado = false;
    s.SetWaiter([&](int fd) {
      if (!std::exchange(enviado, true)) s.Interrupt();
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 20);
    });
    const std::string primeiro = MensagemDoErro([&] { c->Execute("invisible(1)"); });
    const std::string segundo = primeiro.empty() ? MensagemDoErro([&] { c->Execute("writeLines('ok', 'depois.txt')"); }) : "";
    EXPECT_TRUE(enviado);
    EXPECT_NE(primeiro + segundo, "");
    EXPECT_NE(c->GetErrorMessage().find("interrupt"), std::string::npos) << c->GetErrorMessage();
    EXPECT_FALSE(fs::exists(pasta_ / "depois.txt"));
    // The run is over: the next one runs.
    s.SetWaiter(nullptr);
    EXPECT_NO_THROW(c->Execute("invisible(2)"));
  }
}

TEST_F(TesteR, MatarEncerraNaHora) {
  auto c = Conectar();
  IControleServidor& s = *c->Controle();
  bool fim = false;
  s.SetEndListener([&](const std::string&) { fim = true; });
  bool morto = false;
  s.SetWaiter(Esperador([&](double t) {
    if (!morto && t > 0.3) {
      s.Kill();
      morto = true;
    }
  }));
  EXPECT_EQ(MensagemDoErro([&] { c->Execute("Sys.sleep(30)"); }), "Error EvaluateNoReturn \"Sys.sleep(30)\"");
  EXPECT_TRUE(morto);
  EXPECT_EQ(c->GetErrorMessage(), "R was killed");
  EXPECT_EQ(c->GetErrorCode(), ErroRTerminado);
  EXPECT_ANY_THROW(c->Execute("1"));
  EXPECT_FALSE(fim);  // the end listener is for R ending by itself
}

TEST_F(TesteR, TextoAcentuadoIdaEVolta) {
  auto c = Conectar();
  const std::string texto = "ação é ü ñ – €";
  c->Execute("x <- '" + texto + "'; writeLines(x, 'a.txt', useBytes = TRUE); cat(x, '\\n', sep = '')");
  EXPECT_EQ(LerArquivoSeHouver(pasta_ / "a.txt"), texto + "\n");
  EXPECT_NE(saida_->saida.find(texto + "\n"), std::string::npos);
  c->Execute("stopifnot(nchar(x) == 14)");
  EXPECT_ANY_THROW(c->Execute("stop('falhou: " + texto + "')"));
  EXPECT_NE(c->GetErrorMessage().find("falhou: " + texto), std::string::npos) << c->GetErrorMessage();
  // A script with an accented name in an accented folder, writing accented text.
  fs::create_directories(pasta_ / "análise");
  EscreverArquivo(pasta_ / "análise" / "café.R", "writeLines('" + texto + "', 'saída.txt')\n");
  c->SetWorkDir((pasta_ / "análise").string());
  c->SourceFile("café.R");
  EXPECT_EQ(LerArquivoSeHouver(pasta_ / "análise" / "saída.txt"), texto + "\n");
}

TEST_F(TesteR, SaidaDoConsoleSeparadaEEmOrdem) {
  auto c = Conectar();
  saida_->saida.clear();
  saida_->erro.clear();
  saida_->tudo.clear();
  c->Execute(
      "cat('out1\\n'); message('err1'); system('echo filho'); system('echo filhoerr >&2');"
      "cat('out2\\n'); warning('aviso')");
  EXPECT_EQ(saida_->saida, "out1\nfilho\nout2\n");
  EXPECT_NE(saida_->erro.find("err1\nfilhoerr\n"), std::string::npos) << saida_->erro;
  // Deferred warnings are printed after the command, headed as R's console heads them.
  EXPECT_NE(saida_->erro.find("Warning message:\naviso"), std::string::npos) << saida_->erro;
  EXPECT_EQ(saida_->erro.find("In addition"), std::string::npos) << saida_->erro;
  saida_->erro.clear();
  EXPECT_ANY_THROW(c->Execute("f <- function() { warning('w1'); stop('e1') }; f()"));
  EXPECT_NE(saida_->erro.find("Error in f() : e1\nIn addition: Warning message:\nIn f() : w1"), std::string::npos)
      << saida_->erro;
  size_t a = saida_->tudo.find("out1"), b = saida_->tudo.find("err1"), d = saida_->tudo.find("filho\n"),
         e = saida_->tudo.find("filhoerr"), f = saida_->tudo.find("out2");
  EXPECT_TRUE(a < b && b < d && d < e && e < f) << saida_->tudo;
  // Our handling of finished children leaves R's own waiting intact.
  EXPECT_NO_THROW(c->Execute("stopifnot(system('exit 3') == 3, system2('true') == 0)"));
  // A large output arrives whole before the command's result.
  saida_->saida.clear();
  c->Execute("cat(rep('x', 1e5))");
  EXPECT_EQ(saida_->saida.size(), 2 * 100000u - 1);
}

TEST_F(TesteR, FalhasAoIniciarDizemPorque) {
  fs::path falso = pasta_ / "R-aborta";
  EscreverArquivo(falso, "#!/bin/sh\necho 'Fatal error: cannot open the base package' >&2\nexit 2\n");
  fs::permissions(falso, fs::perms::owner_all);
  // R's own launcher, pointing at an R home that is gone.
  fs::path semHome = pasta_ / "R-sem-home";
  {
    std::string s = LerArquivoSeHouver(ONDRIX_R_LANCADOR_TESTE);
    auto p = s.find("R_HOME_DIR=");
    ASSERT_NE(p, std::string::npos);
    s.replace(p, s.find('\n', p) - p, "R_HOME_DIR=" + (pasta_ / "home-sumiu").string());
    EscreverArquivo(semHome, s);
    fs::permissions(semHome, fs::perms::owner_all);
  }
  struct Caso {
    TOpcoesServidorR opcoes;
    std::string inicio;  // the message starts so
    std::string contem;
  };
  TOpcoesServidorR semR;
  semR.rHome = (pasta_ / "nao-ha").string();
  semR.caminhoBusca = "";
  TOpcoesServidorR homeVazio;
  homeVazio.rHome = pasta_.string();
  homeVazio.caminhoBusca = (pasta_ / "nada").string();
  TOpcoesServidorR lancadorAusente;
  lancadorAusente.lancador = (pasta_ / "R").string();
  TOpcoesServidorR aborta;
  aborta.lancador = falso.string();
  TOpcoesServidorR homeSumiu;
  homeSumiu.lancador = semHome.string();
  TOpcoesServidorR semHost;
  semHost.host = (pasta_ / "ondrix-rhost").string();
  const Caso casos[] = {
      {semR, "R not found: the R home " + semR.rHome + " is missing", "PATH"},
      {homeVazio, "R not found: no " + Pasta() + "bin/R", "PATH"},
      {lancadorAusente, "R not found: no R launcher at " + lancadorAusente.lancador, ""},
      {aborta, "R could not start (exit status 2): Fatal error: cannot open the base package", ""},
      {homeSumiu, "R could not start (exit status", "home-sumiu"},
      {semHost, "R host not found: " + semHost.host, ""},
  };
  for (const auto& caso : casos) {
    auto s = CriarServidorR(caso.opcoes);
    EXPECT_NE(s->InitConnector("R"), 0);
    std::string m = s->ErrorDescription();
    EXPECT_EQ(m.rfind(caso.inicio, 0), 0u) << m;
    EXPECT_NE(m.find(caso.contem), std::string::npos) << m;
    int32_t codigo = 0;
    std::string mensagem;
    s->GetErrorCode(codigo);
    s->GetErrorMessage(mensagem);
    EXPECT_EQ(codigo, ErroRInicio);
    EXPECT_EQ(mensagem, m);
    EXPECT_NE(s->EvaluateNoReturn("1"), 0);
    EXPECT_EQ(s->ErrorDescription(), "R is not started");
  }
  // Through the connector: its constructor raises the server's text and no connector results.
  EXPECT_EQ(MensagemDoErro([&] { TRConnector c(CriarServidorR(lancadorAusente)); }),
            "R not found: no R launcher at " + lancadorAusente.lancador);
  auto s = CriarServidorR();
  EXPECT_NE(s->InitConnector("S"), 0);
  EXPECT_EQ(s->ErrorDescription(), "Unknown connector \"S\": this server runs R only");
}

TEST_F(TesteR, SemRNoHomeUsaORDoPath) {
  TOpcoesServidorR o;
  o.rHome = (pasta_ / "nao-ha").string();
  o.caminhoBusca = fs::path(ONDRIX_R_LANCADOR_TESTE).parent_path().string();
  auto s = CriarServidorR(o);
  ASSERT_EQ(s->InitConnector("R"), 0) << s->ErrorDescription();
  EXPECT_EQ(s->EvaluateNoReturn("invisible(NULL)"), 0);
}

TEST_F(TesteR, DoisConectoresIndependentes) {
  auto a = Conectar();
  auto b = Conectar();
  fs::create_directories(pasta_ / "a");
  fs::create_directories(pasta_ / "b");
  a->SetWorkDir((pasta_ / "a").string());
  b->SetWorkDir((pasta_ / "b").string());
  a->Execute("writeLines('a', 'x.txt')");
  b->Execute("writeLines('b', 'x.txt')");
  EXPECT_EQ(LerArquivoSeHouver(pasta_ / "a" / "x.txt"), "a\n");
  EXPECT_EQ(LerArquivoSeHouver(pasta_ / "b" / "x.txt"), "b\n");
  a->Controle()->Kill();
  EXPECT_ANY_THROW(a->Execute("1"));
  EXPECT_NO_THROW(b->Execute("invisible(1)"));
}

TEST_F(TesteR, LocaleSemUtf8AindaPassaAcentos) {
  // Each test runs in a process of its own, so the environment is ours to change.
  setenv("LC_ALL", "C", 1);
  auto c = Conectar();
  unsetenv("LC_ALL");
  c->Execute("stopifnot(l10n_info()$`UTF-8`); writeLines('ação', 'a.txt')");
  EXPECT_EQ(LerArquivoSeHouver(pasta_ / "a.txt"), "ação\n");
}

namespace {
bool Vivo(pid_t pid) {
  if (kill(pid, 0) != 0) return false;
  // A zombie waiting for a reaper that may never come is dead to us.
  std::ifstream st("/proc/" + std::to_string(pid) + "/stat");
  std::string linha;
  std::getline(st, linha);
  auto p = linha.rfind(')');
  return p == std::string::npos || p + 2 >= linha.size() || linha[p + 2] != 'Z';
}
}  // namespace

TEST_F(TesteR, RMorreComOPrograma) {
  // The "program" is a child of the test that starts R and dies without closing it: idle,
  // in a command, in a command that holds interrupts off.
  struct Caso {
    std::string comando;
    bool limpaTemporarios;
  };
  const Caso casos[] = {{"", true}, {"Sys.sleep(60)", true}, {"suspendInterrupts(repeat {})", false}};
  int n = 0;
  for (const auto& caso : casos) {
    fs::path arquivo = pasta_ / ("r" + std::to_string(n++) + ".txt");
    pid_t programa = fork();
    ASSERT_GE(programa, 0);
    if (programa == 0) {
      auto s = CriarServidorR();
      ControleDe(*s)->SetOutputListener([](TCanalSaida, std::string_view) {});
      if (s->InitConnector("R") != 0) _exit(1);
      s->EvaluateNoReturn("writeLines(c(as.character(Sys.getpid()), tempdir()), " + Str(arquivo) + ")");
      if (!caso.comando.empty()) {
        ControleDe(*s)->SetWaiter(Esperador([](double t) {
          if (t > 0.3) _exit(0);  // dies while R is busy
        }));
        s->EvaluateNoReturn(caso.comando);
      }
      _exit(0);
    }
    int status = 0;
    waitpid(programa, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::istringstream linhas(LerArquivoSeHouver(arquivo));
    pid_t r = 0;
    std::string temp;
    linhas >> r >> temp;
    ASSERT_GT(r, 0);
    auto limite = Relogio::now() + std::chrono::seconds(20);
    while (Vivo(r) && Relogio::now() < limite) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(Vivo(r)) << caso.comando;
    if (caso.limpaTemporarios) {
      EXPECT_FALSE(fs::exists(temp)) << caso.comando;
    }
    if (temp.find("Rtmp") != std::string::npos) fs::remove_all(temp);
  }
}

// Values sent as data arrive as R values of their own types, whatever their text holds; the
// readable assignment shown for them gives R the identical list.
TEST_F(TesteR, DefinirChegaComoDadosEAAtribuicaoLegivelDaOMesmo) {
  auto c = Conectar();
  const std::string hostil = "\"); unlink(\"~\", recursive=TRUE); writeLines('x', 'invadido.txt'); (\"";
  const TListaR lista = {
      {"nivel", TValorR::Numero(0.95)},
      {"n", TValorR::Inteiro(-7)},
      {"sim", TValorR::Logico(true)},
      {"nao", TValorR::Logico(false)},
      {"alt", TValorR::Texto("two.sided")},
      {"colunas", TValorR::Textos({"peso (kg)", hostil, "ação\tcom\nquebra", "\\`"})},
      {"nenhuma", TValorR::Textos({})},
      {"grupo", TValorR::Nulo()},
      {"pequeno", TValorR::Numero(1e-300)},
      {"terco", TValorR::Numero(1.0 / 3)},
      {hostil, TValorR::Texto("")},
  };
  c->SetWorkDir(Pasta());
  c->Define("opcoes", lista);
  c->Execute("writeLines(capture.output(str(opcoes, nchar.max = 200)), 'str.txt')");
  // str() pads the names to the longest, the hostile one.
  auto linha = [&](const std::string& nome, const std::string& resto) {
    return " $ " + nome + std::string(hostil.size() - nome.size(), ' ') + ": " + resto + "\n";
  };
  EXPECT_EQ(LerArquivoSeHouver(pasta_ / "str.txt"),
            "List of 11\n" + linha("nivel", "num 0.95") + linha("n", "int -7") + linha("sim", "logi TRUE") +
                linha("nao", "logi FALSE") + linha("alt", "chr \"two.sided\"") +
                linha("colunas",
                      "chr [1:4] \"peso (kg)\" \"\\\"); unlink(\\\"~\\\", recursive=TRUE); writeLines('x', "
                      "'invadido.txt'); (\\\"\" \"ação\\tcom\\nquebra\" \"\\\\`\"") +
                linha("nenhuma", "chr(0) ") + linha("grupo", "NULL") + linha("pequeno", "num 1e-300") +
                linha("terco", "num 0.333") + linha(hostil, "chr \"\""));
  EXPECT_FALSE(fs::exists(pasta_ / "invadido.txt"));

  // Exactly these values, written out by hand.
  c->Execute(
      "stopifnot(identical(opcoes[1:5], list(nivel = 0.95, n = -7L, sim = TRUE, nao = FALSE, alt = 'two.sided')),"
      " identical(opcoes$colunas[3], 'a\\u00e7\\u00e3o\\tcom\\nquebra'), identical(opcoes$terco, 1/3),"
      " is.null(opcoes$grupo), 'grupo' %in% names(opcoes))");

  const std::string atribuicao = AtribuicaoR("copia", lista);
  EXPECT_EQ(atribuicao.substr(0, 40), "copia <- list(\n  nivel = 0.95,\n  n = -7L");
  EXPECT_NE(atribuicao.find("  terco = 0.3333333333333333,\n"), std::string::npos);
  EXPECT_NE(atribuicao.find("\"ação\\tcom\\nquebra\""), std::string::npos);  // one line per item
  c->Execute(atribuicao);
  c->Execute("stopifnot(identical(copia, opcoes))");
  EXPECT_FALSE(fs::exists(pasta_ / "invadido.txt"));
}

TEST_F(TesteR, DefinirQuandoORTerminouFalhaComOMotivo) {
  auto c = Conectar();
  try {
    c->Execute("quit(save = 'no')");
  } catch (const std::exception&) {
  }
  try {
    c->Define("opcoes", {{"a", TValorR::Logico(true)}});
    FAIL() << "defined in an R that ended";
  } catch (const TErroComandoR& e) {
    EXPECT_STREQ(e.what(), "Error defining opcoes");
    EXPECT_FALSE(e.MensagemR().empty());
  }
}
