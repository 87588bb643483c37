// The window-layout file Oru.xml is replaced whole or not at all, through the storage's own API.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "ArmazenamentoXml.h"
#include "Programa.h"
#include "Zip.h"
#include "LimiteGravacao.h"

namespace fs = std::filesystem;

TEST(Layout, OruXmlTrocaInteiroOuNadaEAFalhaDizPorque) {
  TPastaTemporaria tmp;
  const std::string arquivo = tmp.Caminho() + "Oru.xml";
  TArmazenamentoXml layout(arquivo);
  layout.EscreverInteiro("FrmPrincipal", "Width", 859);
  layout.EscreverInteiro("FrmPrincipal", "MenuLateral.Width", 198);
  layout.Salvar();
  const std::string anterior = LerArquivo(arquivo);

  // A value large enough that the new file cannot be written whole.
  layout.Escrever("FrmDica", "Texto", std::string(512 * 1024, 'x'));
  {
    TLimiteGravacao limite(anterior.size() + 16 * 1024);
    try {
      layout.Salvar();
      ADD_FAILURE() << "gravou além do limite";
    } catch (const std::runtime_error& e) {
      const std::string texto = e.what();
      EXPECT_EQ(texto.rfind("Não foi possível gravar o layout das janelas em \"" + arquivo + "\": ", 0), 0u) << texto;
    }
  }
  EXPECT_EQ(LerArquivo(arquivo), anterior);
  std::vector<std::string> nomes;
  for (const auto& e : fs::directory_iterator(tmp.Caminho())) nomes.push_back(e.path().filename().string());
  EXPECT_EQ(nomes, std::vector<std::string>{"Oru.xml"});  // no temporary left behind
  TArmazenamentoXml lido(arquivo);
  lido.Carregar();
  EXPECT_EQ(lido.LerInteiro("FrmPrincipal", "MenuLateral.Width"), 198);

  // Where the file cannot be replaced at all (its place taken by a folder), the old folder
  // stays and the message says so.
  const std::string bloqueado = tmp.Caminho() + "bloqueado/Oru.xml";
  fs::create_directories(bloqueado + "/dentro");
  EXPECT_THROW(TArmazenamentoXml(bloqueado).Salvar(), std::runtime_error);
  EXPECT_TRUE(fs::is_directory(bloqueado + "/dentro"));

  // A write that succeeds replaces the file by another: one who had the old one open still
  // reads it whole.
  const int antigo = ::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(antigo, 0);
  layout.Salvar();
  std::string lidoDoAntigo(anterior.size() + 1, '\0');
  lidoDoAntigo.resize(static_cast<size_t>(std::max<ssize_t>(0, pread(antigo, lidoDoAntigo.data(), lidoDoAntigo.size(), 0))));
  ::close(antigo);
  EXPECT_EQ(lidoDoAntigo, anterior);
  TArmazenamentoXml novo(arquivo);
  novo.Carregar();
  EXPECT_EQ(novo.Ler("FrmDica", "Texto"), std::string(512 * 1024, 'x'));
}
