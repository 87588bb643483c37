// source() of a generated 1000-line script through the connector (SourceFile), against the
// same source() timed inside one R process. The peer R stays up for the whole run and times
// one source() each time it reads a line, so both sides alternate call by call.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "GeradorPacotes.h"
#include "Medidas.h"
#include "RCom.h"
#include "uDefOndrix.h"

extern char** environ;

namespace {
// R reads one line per source(); the elapsed time goes back on stdout.
const char* const ProgramaPar = R"(arquivo <- commandArgs(trailingOnly = TRUE)[1]
entrada <- file("stdin")
open(entrada)
repeat {
  if (length(readLines(entrada, n = 1)) == 0) break
  inicio <- as.double(Sys.time())
  source(arquivo)
  fim <- as.double(Sys.time())
  cat(sprintf("%.9f\n", fim - inicio))
  flush(stdout())
}
)";

class TRPar {
 public:
  TRPar(const std::string& programa, const std::string& script) {
    int para[2], de[2];
    if (pipe2(para, O_CLOEXEC) != 0 || pipe2(de, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_adddup2(&acoes, para[0], 0);
    posix_spawn_file_actions_adddup2(&acoes, de[1], 1);
    std::vector<std::string> args{"R", "--vanilla", "--slave", "-f", programa, "--args", script};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int erro = posix_spawnp(&pid_, "R", &acoes, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acoes);
    close(para[0]);
    close(de[1]);
    if (erro) throw std::runtime_error("não foi possível iniciar R");
    escrita_ = fdopen(para[1], "w");
    leitura_ = fdopen(de[0], "r");
  }
  ~TRPar() {
    std::fclose(escrita_);  // end of input: the loop ends and R exits
    std::fclose(leitura_);
    waitpid(pid_, nullptr, 0);
  }
  // Seconds R measured around one source().
  double Source() {
    std::fputs("\n", escrita_);
    std::fflush(escrita_);
    char linha[64];
    if (!std::fgets(linha, sizeof linha, leitura_)) throw std::runtime_error("o R de comparação parou");
    return std::strtod(linha, nullptr);
  }

 private:
  pid_t pid_ = -1;
  FILE* escrita_ = nullptr;
  FILE* leitura_ = nullptr;
};
}  // namespace

int main(int argc, char** argv) try {
  TOpcoes opcoes = LerOpcoes(argc, argv);
  if (opcoes.Chamadas == 0) opcoes.Chamadas = 20;
  TPastaTemporaria pasta("ondrix-bench-source");
  InicializarPastas(pasta.Caminho() + "ondrix");
  const std::string script = pasta.Caminho() + "script1000.R";
  GravarArquivo(script, ScriptR(1000));
  GravarArquivo(pasta.Caminho() + "par.R", ProgramaPar);

  TRConnector conector;
  conector.SetWorkDir(pasta.Caminho());
  TRPar par(pasta.Caminho() + "par.R", script);

  for (int i = 0; i < 3; ++i) {  // warm-up
    conector.SourceFile("script1000.R");
    par.Source();
  }
  std::vector<double> nossoRodada, parRodada, nossoTodos, parTodos;
  for (int rodada = 0; rodada < opcoes.Rodadas; ++rodada) {
    std::fprintf(stderr, "source: rodada %d/%d\n", rodada + 1, opcoes.Rodadas);
    std::vector<double> nosso, doPar;
    for (int i = 0; i < opcoes.Chamadas; ++i) {
      const auto inicio = Relogio::now();
      conector.SourceFile("script1000.R");
      nosso.push_back(SegundosDesde(inicio));
      doPar.push_back(par.Source());
    }
    nossoRodada.push_back(Mediana(nosso));
    parRodada.push_back(Mediana(doPar));
    nossoTodos.insert(nossoTodos.end(), nosso.begin(), nosso.end());
    parTodos.insert(parTodos.end(), doPar.begin(), doPar.end());
  }
  TLinha linha;
  linha.Figura = "SourceFile, script de 1000 linhas";
  linha.Nosso = Mediana(nossoRodada);
  linha.NossoP99 = Quantil(nossoTodos, 0.99);
  linha.Par = "source() dentro do R (Sys.time)";
  linha.DoPar = Mediana(parRodada);
  linha.DoParP99 = Quantil(parTodos, 0.99);
  linha.Razao = RazaoPorRodada(nossoRodada, parRodada);
  linha.Meta = "<=1.1";
  Emitir(linha);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_source: %s\n", e.what());
  return 1;
}
