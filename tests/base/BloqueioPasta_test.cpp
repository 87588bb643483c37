// One program per folder: the lock's answers to a second program, to one whose holder ended
// (closed it, or died), and what it leaves to the processes the program starts.
#include "BloqueioPasta.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "Arquivos.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {
using E = TBloqueioPasta::TEstado;

class Pasta : public ::testing::Test {
 protected:
  std::string Conteudo() const { return LerArquivoSeHouver(pasta + TBloqueioPasta::NomeArquivo); }
  TPastaTemporaria tmp;
  std::string pasta = tmp.Caminho();
};

// A child that takes the lock, says so through a pipe, and waits to be killed.
pid_t FilhoComOBloqueio(const std::string& pasta) {
  int canal[2];
  if (::pipe(canal) != 0) return -1;
  const pid_t filho = ::fork();
  if (filho == 0) {
    ::close(canal[0]);
    TBloqueioPasta bloqueio(pasta);
    const char estado = bloqueio.Estado() == E::Obtido ? 'S' : 'N';
    if (::write(canal[1], &estado, 1) != 1) ::_exit(2);
    for (;;) ::pause();
  }
  ::close(canal[1]);
  char estado = 0;
  const bool leu = ::read(canal[0], &estado, 1) == 1;
  ::close(canal[0]);
  if (!leu || estado != 'S') {
    ::kill(filho, SIGKILL);
    ::waitpid(filho, nullptr, 0);
    return -1;
  }
  return filho;
}
}  // namespace

TEST_F(Pasta, OSegundoEncontraOcupadoEOProximoDepoisDoPrimeiroConsegue) {
  auto primeiro = std::make_unique<TBloqueioPasta>(pasta);
  EXPECT_EQ(primeiro->Estado(), E::Obtido);
  EXPECT_EQ(primeiro->Arquivo(), pasta + "ondrix.lock");
  EXPECT_EQ(Conteudo(), std::to_string(::getpid()) + "\n");
  {
    // flock belongs to the open file, not the process: a second open in this process conflicts too.
    const TBloqueioPasta segundo(pasta);
    EXPECT_EQ(segundo.Estado(), E::Ocupado);
    EXPECT_EQ(segundo.Dono(), ::getpid());
  }
  EXPECT_EQ(Conteudo(), std::to_string(::getpid()) + "\n");  // the refused one wrote nothing
  primeiro.reset();
  EXPECT_TRUE(fs::exists(pasta + "ondrix.lock"));  // left behind, and harmless:
  EXPECT_EQ(TBloqueioPasta(pasta).Estado(), E::Obtido);
}

TEST_F(Pasta, UmDonoQueMorreSemLiberarNaoBloqueia) {
  struct Caso {
    const char* nome;
    int sinal;
  };
  for (const Caso& c : {Caso{"morto (SIGKILL)", SIGKILL}, Caso{"terminado (SIGTERM, sem destrutores)", SIGTERM}}) {
    SCOPED_TRACE(c.nome);
    const pid_t filho = FilhoComOBloqueio(pasta);
    ASSERT_GT(filho, 0);
    {
      const TBloqueioPasta enquantoVive(pasta);
      EXPECT_EQ(enquantoVive.Estado(), E::Ocupado);
      EXPECT_EQ(enquantoVive.Dono(), filho);
    }
    ::kill(filho, c.sinal);
    ::waitpid(filho, nullptr, 0);
    EXPECT_EQ(Conteudo(), std::to_string(filho) + "\n");  // the dead one's text stays in the file
    const TBloqueioPasta depois(pasta);
    EXPECT_EQ(depois.Estado(), E::Obtido);
  }
}

TEST_F(Pasta, ProcessosQueOProgramaIniciaNaoHerdamOBloqueio) {
  // R's host outlives a crashed program for a moment; it must not keep the folder locked.
  auto bloqueio = std::make_unique<TBloqueioPasta>(pasta);
  ASSERT_EQ(bloqueio->Estado(), E::Obtido);
  pid_t filho = 0;
  const char* argv[] = {"sleep", "30", nullptr};
  ASSERT_EQ(::posix_spawnp(&filho, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  bloqueio.reset();
  EXPECT_EQ(TBloqueioPasta(pasta).Estado(), E::Obtido);
  ::kill(filho, SIGKILL);
  ::waitpid(filho, nullptr, 0);
}

TEST_F(Pasta, SemComoAbrirOArquivoNadaHaACoordenar) {
  struct Caso {
    const char* nome;
    std::string pasta;
    std::string alvo;  // must not be created
  };
  fs::create_symlink(pasta + "notas.txt", pasta + "ondrix.lock");
  const Caso casos[] = {
      {"pasta inexistente", pasta + "nao/existe/", ""},
      {"o arquivo é um link (não é seguido)", pasta, pasta + "notas.txt"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const TBloqueioPasta b(c.pasta);
    EXPECT_EQ(b.Estado(), E::Indisponivel);
    EXPECT_FALSE(b.Motivo().empty());
    if (!c.alvo.empty()) EXPECT_FALSE(fs::exists(c.alvo));
  }
}
