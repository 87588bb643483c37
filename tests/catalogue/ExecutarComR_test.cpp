// Running script entries in a real R (ondrix-rhost).
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "Programa.h"
#include "Zip.h"
#include "RCom.h"
#include "uDefOndrix.h"
#include "uImpParse.h"

namespace fs = std::filesystem;

namespace {
class ExecutarComR : public TProgramaTemporario {
 protected:
  // R's getwd(): the folder without its trailing '/', links resolved.
  static std::string ComoR(const std::string& pasta) { return fs::canonical(pasta).string(); }
};
}  // namespace

TEST_F(ExecutarComR, ScriptRodaNaSuaPastaEDuasEntradasMudamAPastaDoR) {
  // a.R reaches a file of its own package by bare name; both write where R's folder is.
  EscreverZip(PastaPlugins + "a.zip",
              {{"index", "[index]\npage=P\nmain=a.R\n"},
               {"scripts/a.R", "d <- readLines(\"dados.txt\")\nwriteLines(c(getwd(), toupper(d)), \"saida.txt\")\n"},
               {"docs/dados.txt", "do pacote a"}});
  EscreverZip(PastaPlugins + "b.zip",
              {{"index", "[index]\npage=P\nmain=b.R\n"}, {"b.R", "writeLines(getwd(), \"saida.txt\")\n"}});
  TAtalhos atalhos;
  atalhos.Carregar();
  ASSERT_TRUE(mensagens.caixas.empty());
  const auto& itens = atalhos.Secoes.Itens.at(0)->Itens;
  ASSERT_EQ(itens.size(), 2u);

  ConectorR = std::make_unique<TRConnector>();
  ExecutarLink(*itens[0]);
  EXPECT_EQ(LerArquivo(itens[0]->Pasta + "saida.txt"), ComoR(itens[0]->Pasta) + "\nDO PACOTE A\n");
  ExecutarLink(*itens[1]);
  EXPECT_EQ(LerArquivo(itens[1]->Pasta + "saida.txt"), ComoR(itens[1]->Pasta) + "\n");
  EXPECT_EQ(ConectorR->WorkDir, itens[1]->Pasta);

  // And back: R follows each entry to its own folder.
  fs::remove(itens[0]->Pasta + "saida.txt");
  ExecutarLink(*itens[0]);
  EXPECT_EQ(LerArquivo(itens[0]->Pasta + "saida.txt"), ComoR(itens[0]->Pasta) + "\nDO PACOTE A\n");
}

TEST_F(ExecutarComR, ScriptComErroChegaAoChamadorEOREstaNaPastaDele) {
  EscreverZip(PastaPlugins + "e.zip", {{"index", "[index]\npage=P\nmain=e.R\n"}, {"e.R", "stop(\"falhou\")\n"}});
  TAtalhos atalhos;
  atalhos.Carregar();
  const TLink& link = *atalhos.Secoes.Itens.at(0)->Itens.at(0);

  ConectorR = std::make_unique<TRConnector>();
  try {
    ExecutarLink(link);
    FAIL() << "nada lançado";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Error sourcing " + link.Pasta + "e.R to R");
  }
  // R is still usable, in the entry's folder.
  ConectorR->Execute("writeLines(getwd(), \"depois.txt\")");
  EXPECT_EQ(LerArquivo(link.Pasta + "depois.txt"), ComoR(link.Pasta) + "\n");
}
