// A plug-in's thread that faults, aborts or calls exit after the call that started it returned
// (or while the main thread is still inside it) ends the program, as it must: but what was
// prepared for that end, the window layout, is on disk when it has ended. Each case dies in a
// child process of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "Arquivos.h"
#include "LimiteGravacao.h"
#include "UltimoRecurso.h"
#include "uDllCall.h"

namespace fs = std::filesystem;

namespace {
struct TCaso {
  const char* modo;
  int32_t indice;  // 0: the thread acts after Executa returned; 1: while Executa still waits
  bool link;       // Oru.xml is a link to the user's notes beforehand
  std::function<bool(int)> fim;
  const char* nome;
};
void PrintTo(const TCaso& c, std::ostream* os) { *os << c.nome; }
class FimPorUmFio : public ::testing::TestWithParam<TCaso> {};
}  // namespace

TEST_P(FimPorUmFio, OQueFoiPreparadoEstaGravadoQuandoOProgramaAcaba) {
  const TCaso& c = GetParam();
  TPastaTemporaria tmp;
  const std::string biblioteca = tmp.Caminho() + "fio_" + c.modo + ".so";
  fs::copy_file(std::string(ONDRIX_PLUGINS_ROBUSTEZ) + "plugin_fio.so", biblioteca);
  const std::string layout = tmp.Caminho() + "Oru.xml";
  const std::string notas = tmp.Caminho() + "notas.txt";
  EscreverArquivo(notas, "minhas notas\n");
  if (c.link) fs::create_symlink(notas, layout);
  const std::string conteudo = "<Configuration><FrmPrincipal><Width>700</Width></FrmPrincipal></Configuration>\n";

  EXPECT_EXIT(
      {
        InstalarUltimoRecurso();
        DefinirGravacaoFinal(layout, conteudo);
        TDllHandler handler;
        handler.SetArquivo(biblioteca);
        handler.Carregar();
        handler.Executar(c.indice);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        std::_Exit(0);  // the thread never acted
      },
      c.fim, "");
  EXPECT_EQ(LerArquivo(layout), conteudo);
  EXPECT_FALSE(fs::is_symlink(layout));
  EXPECT_EQ(LerArquivo(notas), "minhas notas\n");
  EXPECT_FALSE(fs::exists(layout + ".final"));
}

INSTANTIATE_TEST_SUITE_P(
    Casos, FimPorUmFio,
    ::testing::Values(TCaso{"falha", 0, false, ::testing::KilledBySignal(SIGSEGV), "FalhaDepois"},
                      TCaso{"falha", 1, false, ::testing::KilledBySignal(SIGSEGV), "FalhaDuranteAChamada"},
                      TCaso{"aborta", 0, false, ::testing::KilledBySignal(SIGABRT), "AbortaDepois"},
                      TCaso{"sai", 0, false, ::testing::ExitedWithCode(3), "SaiDepois"},
                      TCaso{"falha", 0, true, ::testing::KilledBySignal(SIGSEGV), "LinkNoLugarDoLayout"}),
    [](const auto& info) { return std::string(info.param.nome); });

// A child the program forks (the R host's launch, a plug-in's) must not write the parent's
// files when it ends.
TEST(UltimoRecurso, FilhoNaoGravaOQueOPaiPreparou) {
  TPastaTemporaria tmp;
  const std::string layout = tmp.Caminho() + "Oru.xml";
  EXPECT_EXIT(
      {
        DefinirGravacaoFinal(layout, "<Configuration/>\n");
        const pid_t filho = fork();
        if (filho == 0) {
          GravarArquivosFinais();
          std::_Exit(0);
        }
        int status = 0;
        waitpid(filho, &status, 0);
        std::_Exit(fs::exists(layout) ? 1 : 2);
      },
      ::testing::ExitedWithCode(2), "");
}

// A disk that fills up during the last write leaves the layout that was there, not a cut one.
TEST(UltimoRecurso, GravacaoCortadaNaoSubstituiOArquivo) {
  TPastaTemporaria tmp;
  const std::string layout = tmp.Caminho() + "Oru.xml";
  const std::string antigo = "<Configuration><FrmPrincipal><Width>640</Width></FrmPrincipal></Configuration>\n";
  EscreverArquivo(layout, antigo);
  EXPECT_EXIT(
      {
        DefinirGravacaoFinal(layout, std::string(64 * 1024, 'x'));
        TLimiteGravacao limite(4096);
        GravarArquivosFinais();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(LerArquivo(layout), antigo);
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.Caminho()), fs::directory_iterator()), 1);
}
