// A package re-written by the editor (TArquivoZip::Adicionar) is replaced whole or not at all.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "Fotografia.h"
#include "Programa.h"
#include "Zip.h"
#include "ArquivoZip.h"
#include "LimiteGravacao.h"

namespace fs = std::filesystem;

namespace {

// Bytes that deflate cannot shrink much.
std::string Ruido(size_t tamanho) {
  std::string s;
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < tamanho; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s.push_back(static_cast<char>(x));
  }
  return s;
}

std::string LerFd(int fd) {
  std::string s;
  char bloco[4096];
  for (ssize_t n; (n = pread(fd, bloco, sizeof bloco, static_cast<off_t>(s.size()))) > 0;) s.append(bloco, n);
  return s;
}

ino_t Inode(const std::string& caminho) {
  struct stat st {};
  stat(caminho.c_str(), &st);
  return st.st_ino;
}

std::vector<std::string> Nomes(const std::string& pasta) {
  std::vector<std::string> nomes;
  for (const auto& e : fs::directory_iterator(pasta)) nomes.push_back(e.path().filename().string());
  std::sort(nomes.begin(), nomes.end());
  return nomes;
}

}  // namespace

TEST(Gravacao, PacoteReescritoPeloEditorTrocaInteiroOuNada) {
  TPastaTemporaria tmp;
  const std::string pasta = tmp.Caminho() + "plugins/";
  fs::create_directory(pasta);
  const std::string pacote = pasta + "p.zip";
  EscreverZip(pacote, {{"index", Indice("P", "a.R")}, {"a.R", "versao <- 1\n"}, {"ajuda.txt", "ajuda"}});
  const std::string original = LerArquivo(pacote);
  const std::string editado = tmp.Caminho() + "a.R";
  EscreverArquivo(editado, "versao <- 2\n# " + Ruido(256 * 1024) + "\n");

  // The disk fills up while the new archive is written.
  {
    TArquivoZip zip(pacote);
    TLimiteGravacao limite(original.size() + 64 * 1024);
    try {
      zip.Adicionar(editado);
      ADD_FAILURE() << "gravou além do limite";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("File too large"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(LerArquivo(pacote), original);
  EXPECT_EQ(Nomes(pasta), std::vector<std::string>{"p.zip"});  // no temporary left behind
  EXPECT_EQ(LerZip(pacote)[1].second, "versao <- 1\n");

  // The file to add cannot be read: nothing changes either.
  EXPECT_THROW(TArquivoZip(pacote).Adicionar(tmp.Caminho() + "sumiu.R"), std::runtime_error);
  EXPECT_EQ(LerArquivo(pacote), original);

  // A write that succeeds replaces the file by another: one who had the old one open still
  // reads it whole.
  const int antigo = ::open(pacote.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(antigo, 0);
  const ino_t inodeAntigo = Inode(pacote);
  TArquivoZip(pacote).Adicionar(editado);
  EXPECT_NE(Inode(pacote), inodeAntigo);
  EXPECT_EQ(LerFd(antigo), original);
  ::close(antigo);
  const auto membros = LerZip(pacote);
  ASSERT_EQ(membros.size(), 3u);
  EXPECT_EQ(membros.back(), (TMembro{"a.R", LerArquivo(editado)}));
  EXPECT_EQ(Nomes(pasta), std::vector<std::string>{"p.zip"});
}
