// The host runs what it is sent as R's own console runs a line: task callbacks, .Last.value,
// the calls behind an error, prompts whose line ends, reads answered at once, R's environment
// without what `R CMD` adds, and an idle host that stays idle after a script closed its output.
// Where Rscript behaves the same, a case is the same lines run by Rscript, and both must print
// the same; where running interactively differs, the case says what the host must print.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Erros.h"
#include "Programa.h"
#include "RCom.h"

namespace fs = std::filesystem;

namespace {

struct TSaidas {
  std::string saida, erro;
};

class TesteConsole : public ::testing::Test {
 protected:
  void SetUp() override { programa_.emplace((pasta_ / "ondrix").string(), TModulos::Pastas); }
  void TearDown() override { programa_.reset(); }

  std::unique_ptr<TRConnector> Conectar() {
    auto c = std::make_unique<TRConnector>();
    auto col = saidas_;
    c->Controle()->SetOutputListener([col](TCanalSaida canal, std::string_view t) {
      (canal == TCanalSaida::Saida ? col->saida : col->erro).append(t);
    });
    c->SetWorkDir(pasta_.string());
    *saidas_ = {};
    return c;
  }

  // Each line one command, as the program sends them; a failing command ends the run, as an
  // error ends an Rscript script.
  TSaidas NoHost(const std::vector<std::string>& linhas) {
    auto c = Conectar();
    for (const auto& l : linhas)
      if (!MensagemDoErro([&] { c->Execute(l); }).empty()) break;
    // Before the release, whose graphics.off() is a top-level expression of its own.
    return *saidas_;
  }

  TSaidas NoRscript(const std::vector<std::string>& linhas) {
    std::string script;
    for (const auto& l : linhas) script += l + "\n";
    EscreverArquivo(pasta_ / "script.R", script);
    const fs::path rscript = fs::path(ONDRIX_R_LANCADOR_TESTE).parent_path() / "Rscript";
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(pasta_.c_str()) != 0 || !freopen("/dev/null", "r", stdin) ||
          !freopen((pasta_ / "out.txt").c_str(), "w", stdout) || !freopen((pasta_ / "err.txt").c_str(), "w", stderr))
        _exit(127);
      execl(rscript.c_str(), "Rscript", "script.R", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    TSaidas r{LerArquivoSeHouver(pasta_ / "out.txt"), LerArquivoSeHouver(pasta_ / "err.txt")};
    // Rscript's own last word after an error; the host carries on instead.
    const std::string fim = "Execution halted\n";
    if (r.erro.ends_with(fim)) r.erro.erase(r.erro.size() - fim.size());
    return r;
  }

  TPastaTemporaria tmp_;
  fs::path pasta_ = fs::path(tmp_.Caminho()).parent_path();  // no trailing '/'
  std::optional<TPrograma> programa_;
  std::shared_ptr<TSaidas> saidas_ = std::make_shared<TSaidas>();
};

struct TCaso {
  const char* nome;
  std::vector<std::string> linhas;
};

}  // namespace

TEST_F(TesteConsole, ComoORscript) {
  const TCaso casos[] = {
      {"task callbacks after each top-level expression, with expression and success",
       {"cb <- function(e, v, ok, vis) { cat('tarefa:', deparse(e), ok, '\\n'); TRUE }",
        "invisible(addTaskCallback(cb, name = 'c'))", "x <- 2", "cat('x =', x, '\\n')",
        "invisible(x + 1); y <- 3", "invisible(removeTaskCallback('c'))", "z <- 4"}},
      {"a callback returning FALSE runs once",
       {"invisible(addTaskCallback(function(...) { cat('uma vez\\n'); FALSE }))", "a <- 1", "b <- 2"}},
      {"a failing callback is dropped with R's message",
       {"invisible(addTaskCallback(function(...) stop('no callback')))", "a <- 1", "b <- 2"}},
      {"the callback's value is the expression's",
       {"invisible(addTaskCallback(function(e, v, ...) { cat(class(v), length(v), '\\n'); TRUE }))",
        "m <- matrix(1:6, 2)", "invisible('texto')"}},
      {".Last.value after each top-level expression",
       {"invisible(1 + 1)", "cat(.Last.value, '\\n')", "z <- 'a'; cat(.Last.value, '\\n')"}},
      {"an error names its calls", {"f <- function() g(); g <- function() stop('dentro')", "f()"}},
      {"an error after a warning", {"h <- function() { warning('w'); stop('e') }", "h()"}},
      {"deferred warnings print after their expression",
       {"invisible(addTaskCallback(function(...) { cat('tarefa\\n'); TRUE }))",
        "w <- function() { warning('cuidado'); 1 }", "v <- w(); cat('depois\\n')"}},
      {"a prompt's line ends after the empty answer", {"r <- readline('q? ')", "print(0)"}},
      {"an empty prompt ends its line too", {"r <- readline()", "cat('[', r, ']\\n', sep = '')"}},
      {"asking again gets the empty answer again",
       {"for (i in 1:3) cat(i, nchar(readline('de novo? ')), '\\n')", "cat('seguiu\\n')"}},
      {"what R CMD adds is not in the environment",
       {"v <- Sys.getenv(c('R_CMD', 'R_VERSION', 'R_OSTYPE', 'TEXINPUTS', 'BIBINPUTS', 'BSTINPUTS'), unset = '-')",
        "cat(paste(names(v), v, sep = '='), sep = '\\n')"}},
      {"the rest of the environment is R's own, names and values",
       {"e <- Sys.getenv(); e <- e[setdiff(names(e), c('R_SESSION_TMPDIR', 'PWD', 'OLDPWD', '_'))]",
        "cat(paste(names(e), e, sep = '='), sep = '\\n')", "cat(getOption('papersize'), '\\n')"}},
  };
  // A TeX path the program had keeps its value; the ones it had not stay unset.
  setenv("TEXINPUTS", "/meu/tex", 1);
  unsetenv("BIBINPUTS");
  unsetenv("BSTINPUTS");
  for (const auto& caso : casos) {
    TSaidas host = NoHost(caso.linhas), rscript = NoRscript(caso.linhas);
    EXPECT_EQ(host.saida, rscript.saida) << caso.nome;
    EXPECT_EQ(host.erro, rscript.erro) << caso.nome;
  }
  // A paper size of the program's own wins over R's defaults, as in a session.
  setenv("R_PAPERSIZE", "legal", 1);
  const auto& ambiente = casos[std::size(casos) - 1];
  TSaidas host = NoHost(ambiente.linhas), rscript = NoRscript(ambiente.linhas);
  EXPECT_EQ(host.saida, rscript.saida) << "R_PAPERSIZE set";
  EXPECT_NE(host.saida.find("R_PAPERSIZE_USER=legal\n"), std::string::npos) << host.saida;
}

TEST_F(TesteConsole, ComoUmConsoleInterativo) {
  // Where Rscript, not being interactive, prints values or skips questions the host has.
  struct Caso {
    const char* nome;
    std::vector<std::string> linhas;
    std::string saida;
  };
  const std::string cb = "cb <- function(e, v, ok, vis) { cat(deparse(e), vis, '\\n'); TRUE }";
  const std::string registro = "invisible(addTaskCallback(cb))";
  const std::string doRegistro = "invisible(addTaskCallback(cb)) FALSE \n";
  const Caso casos[] = {
      {"visibility reaches the callbacks",
       {cb, registro, "5", "invisible(5)", "x <- 1", "(x <- 1)", "print('p')"},
       doRegistro + "5 TRUE \ninvisible(5) FALSE \nx <- 1 FALSE \n(x <- 1) TRUE \n[1] \"p\"\nprint(\"p\") FALSE \n"},
      {"no callback for a failed expression", {cb, registro, "stop('x')"}, doRegistro},
      {"scan from the console ends at once", {"x <- scan(what = '', quiet = TRUE)", "cat(length(x), '\\n')"}, "1: \n0 \n"},
  };
  for (const auto& caso : casos) EXPECT_EQ(NoHost(caso.linhas).saida, caso.saida) << caso.nome;
}

TEST_F(TesteConsole, ChamadasDoErroNaSaidaENaoNaMensagem) {
  // The run's output carries the calls; the connector's message and the server's error text
  // stay as they were.
  auto c = Conectar();
  c->Execute("f <- function() g(); g <- function() stop('dentro')");
  EXPECT_EQ(MensagemDoErro([&] { c->Execute("f()"); }), "Error EvaluateNoReturn \"f()\"");
  EXPECT_EQ(c->GetErrorMessage(), "Error in g() : dentro");
  EXPECT_EQ(saidas_->erro, "Error in g() : dentro\nCalls: f -> g\n");
}

TEST_F(TesteConsole, PerguntasDeJanelaSeguemSemInterromper) {
  // Questions R asks only of an interactive user (the next page, a demo's pause) get the empty
  // answer and the command goes on; the prompt's line is ended.
  const std::string casos[] = {
      "pdf(NULL); devAskNewPage(TRUE); plot(1); plot(2); plot(3); invisible(dev.off())",
      "demo('recursion', package = 'base', ask = TRUE, echo = FALSE)",
  };
  auto c = Conectar();
  for (const auto& comando : casos) {
    *saidas_ = {};
    EXPECT_NO_THROW(c->Execute(comando)) << comando << ": " << c->GetErrorMessage();
    c->Execute("cat('fim\\n')");
    EXPECT_TRUE(saidas_->saida.ends_with("fim\n")) << saidas_->saida;
    // Every prompt was ended: no line of the output runs into the next text.
    EXPECT_EQ(saidas_->saida.find(": fim"), std::string::npos) << saidas_->saida;
  }
}

TEST_F(TesteConsole, PwdAcompanhaAPastaDoR) {
  auto c = Conectar();
  fs::create_directories(pasta_ / "sub");
  c->Execute("stopifnot(identical(Sys.getenv('PWD'), getwd()))");
  c->SetWorkDir((pasta_ / "sub").string());
  c->Execute("stopifnot(identical(Sys.getenv('PWD'), getwd()), basename(getwd()) == 'sub')");
  // Within one command, after each top-level expression.
  c->Execute("setwd('..'); stopifnot(identical(Sys.getenv('PWD'), getwd()), basename(getwd()) != 'sub')");
  // A child started by system() sees it too.
  c->Execute("system('echo \"$PWD\" > pwd.txt')");
  EXPECT_EQ(LerArquivoSeHouver(pasta_ / "pwd.txt"), pasta_.string() + "\n");
}

namespace {

double SegundosDeCpu(pid_t pid) {
  std::ifstream st("/proc/" + std::to_string(pid) + "/stat");
  std::string linha;
  std::getline(st, linha);
  std::istringstream campos(linha.substr(linha.rfind(')') + 2));
  std::string c;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15; ++i) {
    campos >> c;
    if (i == 14) utime = std::stoull(c);
    if (i == 15) stime = std::stoull(c);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

TEST_F(TesteConsole, SaidasFechadasNaoFazemOHostGirar) {
  auto c = Conectar();
  c->Execute("writeLines(as.character(Sys.getpid()), 'pid.txt')");
  pid_t pid = std::stoi(LerArquivoSeHouver(pasta_ / "pid.txt"));
  c->Execute("parallel:::closeFD(1:2)");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double antes = SegundosDeCpu(pid);
  const auto inicio = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const double cpu = SegundosDeCpu(pid) - antes;
  const double parede = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  EXPECT_LT(cpu, 0.2 * parede) << cpu << " s of CPU in " << parede << " s";
  // What children print afterwards still arrives, each stream where it belongs.
  c->Execute("system('echo depois'); system('echo depois-erro >&2')");
  EXPECT_NE(saidas_->saida.find("depois\n"), std::string::npos) << saidas_->saida;
  EXPECT_NE(saidas_->erro.find("depois-erro\n"), std::string::npos) << saidas_->erro;
}

TEST_F(TesteConsole, DescritorTomadoPeloScriptNaoEUsurpado) {
  // The script closes 1 and opens a file, which takes the lowest free number: the host must not
  // put its pipe there, or the file would lose what the script writes.
  auto c = Conectar();
  c->Execute(
      "parallel:::closeFD(1L); con <- file('f.txt', 'w'); writeLines('x', con); flush(con); Sys.sleep(0.5); "
      "writeLines('y', con); close(con)");
  EXPECT_EQ(LerArquivoSeHouver(pasta_ / "f.txt"), "x\ny\n");
  // Once the file is closed the number is free again, and children's output is forwarded.
  c->Execute("system('echo depois')");
  EXPECT_NE(saidas_->saida.find("depois\n"), std::string::npos) << saidas_->saida;
}
