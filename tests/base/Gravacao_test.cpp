// Writing a file whole or not at all, whatever stands at its name.
#include "Gravacao.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Arquivos.h"
#include "LimiteGravacao.h"

namespace fs = std::filesystem;

namespace {
std::vector<std::string> Nomes(const std::string& pasta) {
  std::vector<std::string> nomes;
  for (const auto& e : fs::directory_iterator(pasta)) nomes.push_back(e.path().filename().string());
  std::sort(nomes.begin(), nomes.end());
  return nomes;
}

mode_t Modo(const std::string& caminho) {
  struct stat st {};
  lstat(caminho.c_str(), &st);
  return st.st_mode;
}
}  // namespace

TEST(Gravacao, SubstituiOuCriaOArquivoComSeuNome) {
  struct Caso {
    const char* nome;
    std::function<void(const std::string& arquivo)> preparar;
    mode_t modo;  // of the file written, umask 022
  };
  const Caso casos[] = {
      {"novo", [](const std::string&) {}, 0644},
      {"mais longo antes", [](const std::string& a) { EscreverArquivo(a, std::string(100000, 'v')); }, 0644},
      {"executável mantém o modo",
       [](const std::string& a) {
         EscreverArquivo(a, "#!/bin/sh\n");
         chmod(a.c_str(), 0750);
       },
       0750},
      {"vazio", [](const std::string& a) { EscreverArquivo(a, ""); }, 0644},
  };
  const mode_t antes = umask(022);
  // Without waiting for the disk the file is replaced all the same.
  for (const TDurabilidade durabilidade : {TDurabilidade::Disco, TDurabilidade::Processo})
    for (const auto& c : casos) {
      SCOPED_TRACE(std::string(c.nome) + (durabilidade == TDurabilidade::Disco ? ", Disco" : ", Processo"));
      TPastaTemporaria tmp;
      const std::string arquivo = tmp.Caminho() + "doc.$$$";
      c.preparar(arquivo);
      GravarArquivo(arquivo, "novo conteúdo\r\n", TLinkNoDestino::Substituir, durabilidade);
      EXPECT_EQ(LerArquivo(arquivo), "novo conteúdo\r\n");
      EXPECT_EQ(Modo(arquivo) & 07777, c.modo);
      EXPECT_EQ(Nomes(tmp.Caminho()), std::vector<std::string>{"doc.$$$"});
    }
  umask(antes);
}

TEST(Gravacao, LinkNoLugarDoArquivo) {
  for (const TLinkNoDestino modo : {TLinkNoDestino::Substituir, TLinkNoDestino::Seguir}) {
    const bool segue = modo == TLinkNoDestino::Seguir;
    SCOPED_TRACE(segue ? "Seguir" : "Substituir");
    TPastaTemporaria tmp;
    fs::create_directory(tmp.Caminho() + "outra");
    const std::string alvo = tmp.Caminho() + "outra/notas.txt";
    EscreverArquivo(alvo, "notas do usuário");
    const std::string arquivo = tmp.Caminho() + "Oru.xml";
    fs::create_symlink("outra/notas.txt", arquivo);  // relative, as a user would make it

    GravarArquivo(arquivo, "<Configuration/>", modo);
    EXPECT_EQ(LerArquivo(arquivo), "<Configuration/>");
    EXPECT_EQ(fs::is_symlink(arquivo), segue);
    EXPECT_EQ(LerArquivo(alvo), segue ? "<Configuration/>" : "notas do usuário");
    EXPECT_EQ(Nomes(tmp.Caminho() + "outra"), std::vector<std::string>{"notas.txt"});
  }
  // A link to nothing: replaced, or the file it names is made.
  for (const TLinkNoDestino modo : {TLinkNoDestino::Substituir, TLinkNoDestino::Seguir}) {
    TPastaTemporaria tmp;
    const std::string arquivo = tmp.Caminho() + "saida.txt";
    fs::create_symlink(tmp.Caminho() + "sumiu.txt", arquivo);
    GravarArquivo(arquivo, "x", modo);
    EXPECT_EQ(LerArquivo(arquivo), "x");
    EXPECT_EQ(fs::exists(tmp.Caminho() + "sumiu.txt"), modo == TLinkNoDestino::Seguir);
  }
}

TEST(Gravacao, FalhaDeixaOAntigoESemTemporarioEDizPorque) {
  struct Caso {
    const char* nome;
    std::string relativo;  // the file, below the temporary folder
    std::function<void(const std::string& raiz)> preparar;
    TEtapaGravacao etapa;
    int codigo;
    std::optional<size_t> limite;  // a file size limit while writing
  };
  const std::string grande(256 * 1024, 'g');
  const Caso casos[] = {
      {"pasta que não existe", "nao/existe/a.txt", [](const std::string&) {}, TEtapaGravacao::Criar, ENOENT, {}},
      {"uma pasta no lugar", "a.txt", [](const std::string& r) { fs::create_directories(r + "a.txt/dentro"); },
       TEtapaGravacao::Criar, EISDIR, {}},
      {"a pasta é um arquivo", "arquivo/a.txt", [](const std::string& r) { EscreverArquivo(r + "arquivo", "f"); },
       TEtapaGravacao::Criar, ENOTDIR, {}},
      {"disco cheio no meio", "a.txt", [](const std::string& r) { EscreverArquivo(r + "a.txt", "antigo"); },
       TEtapaGravacao::Gravar, EFBIG, 64 * 1024},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TPastaTemporaria tmp;
    c.preparar(tmp.Caminho());
    const std::vector<std::string> antes = Nomes(tmp.Caminho());
    const std::string arquivo = tmp.Caminho() + c.relativo;
    const std::optional<std::string> antigo =
        fs::is_regular_file(arquivo) ? std::optional(LerArquivo(arquivo)) : std::nullopt;
    try {
      std::optional<TLimiteGravacao> limite;
      if (c.limite) limite.emplace(*c.limite);
      GravarArquivo(arquivo, grande);
      ADD_FAILURE() << "gravou";
    } catch (const TErroGravarArquivo& e) {
      EXPECT_EQ(e.Etapa(), c.etapa);
      EXPECT_EQ(e.Codigo(), c.codigo);
      EXPECT_STREQ(e.what(), std::strerror(c.codigo));
    }
    EXPECT_EQ(Nomes(tmp.Caminho()), antes);
    if (antigo) EXPECT_EQ(LerArquivo(arquivo), *antigo);
  }
}

// One who has the old file open goes on reading the old bytes: the name moved, the file did not
// change under them.
TEST(Gravacao, QuemTemOAntigoAbertoLeOAntigoInteiro) {
  TPastaTemporaria tmp;
  const std::string arquivo = tmp.Caminho() + "saida.txt";
  EscreverArquivo(arquivo, "antigo inteiro");
  std::ifstream aberto(arquivo, std::ios::binary);
  GravarArquivo(arquivo, "novo");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aberto), {}), "antigo inteiro");
  EXPECT_EQ(LerArquivo(arquivo), "novo");
}
