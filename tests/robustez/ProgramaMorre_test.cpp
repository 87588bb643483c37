// The program itself, started as a user starts it, with a package whose plug-in starts a thread
// at start-up that later ends the program: the program dies as the thread makes it, and the
// window layout (Oru.xml) is on disk afterwards.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Arquivos.h"
#include "Programa.h"
#include "ZipCru.h"

namespace fs = std::filesystem;

namespace {

// Runs `programa` with its output in `log`; its wait status, or -1 when it was still running
// after `limite` (then it is killed).
int Rodar(const std::string& programa, const std::string& log, std::chrono::seconds limite) {
  // Everything the child needs is made before fork: after it, only async-signal-safe calls.
  std::vector<std::string> ambiente;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("QT_QPA_PLATFORM=", 0) != 0) ambiente.emplace_back(*e);
  ambiente.emplace_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> envp;
  for (auto& v : ambiente) envp.push_back(v.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(programa.c_str()), nullptr};
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t filho = fork();
  if (filho == 0) {
    dup2(fd, 1);
    dup2(fd, 2);
    execve(programa.c_str(), argv, envp.data());
    _exit(127);
  }
  ::close(fd);
  const auto fim = std::chrono::steady_clock::now() + limite;
  int status = 0;
  while (std::chrono::steady_clock::now() < fim) {
    if (waitpid(filho, &status, WNOHANG) == filho) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(filho, SIGKILL);
  waitpid(filho, &status, 0);
  return -1;
}

struct TCaso {
  const char* modo;
  std::function<bool(int)> fim;
  const char* nome;
};
void PrintTo(const TCaso& c, std::ostream* os) { *os << c.nome; }
class ProgramaMorre : public ::testing::TestWithParam<TCaso> {};

}  // namespace

TEST_P(ProgramaMorre, LayoutGravadoQuandoUmFioDoPluginDerrubaOPrograma) {
  TPastaTemporaria tmp;
  const std::string pasta = tmp.Caminho() + "prog/";
  fs::create_directories(pasta + "plugins");
  fs::copy_file(ONDRIX_EXECUTAVEL, pasta + "ondrix");
  const std::string biblioteca = std::string("fio_") + GetParam().modo + ".so";
  EscreverArquivo(pasta + "plugins/fio.zip",
                  ZipCru({{"index", Indice("Fios", biblioteca)},
                          {biblioteca, LerArquivo(std::string(ONDRIX_PLUGINS_ROBUSTEZ) + "plugin_fio.so")}}));

  const int status = Rodar(pasta + "ondrix", tmp.Caminho() + "log", std::chrono::seconds(60));
  const std::string log = LerArquivoSeHouver(tmp.Caminho() + "log");
  ASSERT_NE(status, -1) << "o programa não terminou\n" << log;
  EXPECT_TRUE(GetParam().fim(status)) << "status " << status << "\n" << log;
  ASSERT_TRUE(fs::exists(pasta + "Oru.xml")) << log;
  const std::string layout = LerArquivo(pasta + "Oru.xml");
  EXPECT_EQ(layout.rfind("<?xml", 0), 0u) << layout;
  for (const char* parte : {"<Configuration>", "<FrmPrincipal>", "<Width>859</Width>", "<Height>475</Height>",
                            "<MenuLateral.Width>198</MenuLateral.Width>", "</Configuration>"})
    EXPECT_NE(layout.find(parte), std::string::npos) << parte << "\n" << layout;
}

INSTANTIATE_TEST_SUITE_P(Casos, ProgramaMorre,
                         ::testing::Values(TCaso{"falha", ::testing::KilledBySignal(SIGSEGV), "Falha"},
                                           TCaso{"aborta", ::testing::KilledBySignal(SIGABRT), "Aborta"},
                                           TCaso{"sai", ::testing::ExitedWithCode(3), "Sai"}),
                         [](const auto& info) { return std::string(info.param.nome); });
