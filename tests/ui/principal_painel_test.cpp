// A bar button shows its entry in the documentation panel embedded in the main window.
#include <gtest/gtest.h>

#include <QPointer>
#include <QToolButton>

#include "principal_apoio.h"
#include "uFrmDica.h"
#include "uFrmPrincipal.h"

using namespace apoio;

class PainelDocumentacao : public ::testing::Test {
 protected:
  void SetUp() override {
    ambiente.Adicionar({"a.zip", "Testes", "Teste t", "x <- 1\n", "Compara médias\n"});
    ambiente.Adicionar({"b.zip", "Testes", "Teste F", "x <- 2\n", "Compara variâncias\n"});
    janela = std::make_unique<TFrmPrincipal>();
    janela->show();
    QApplication::processEvents();
  }
  void TearDown() override { janela.reset(); }

  TAmbiente ambiente;
  std::unique_ptr<TFrmPrincipal> janela;
};

TEST_F(PainelDocumentacao, CliqueMostraAEntradaEmbutidaNoPainel) {
  janela->BotaoDoLink(2)->click();

  ASSERT_NE(FrmDica, nullptr);
  EXPECT_EQ(janela->LinkAtual, janela->ProcurarLink(2));
  EXPECT_EQ(FrmDica->Link, janela->ProcurarLink(2));
  EXPECT_EQ(janela->FormAtivo, FrmDica);
  // Embedded: a child of the panel that fills it, not a window of its own.
  EXPECT_EQ(FrmDica->parentWidget(), janela->Panel_Vazio);
  EXPECT_FALSE(FrmDica->isWindow());
  EXPECT_TRUE(FrmDica->isVisible());
  EXPECT_TRUE(janela->Panel_Vazio->isVisible());
  QApplication::processEvents();
  EXPECT_EQ(FrmDica->geometry(), janela->Panel_Vazio->rect());
  // Its page was written for this entry.
  EXPECT_NE(LerArquivoSeHouver(janela->ProcurarLink(2)->Pasta + "doc.$$$").find("Compara variâncias"), std::string::npos);
}

TEST_F(PainelDocumentacao, CadaCliqueRecriaOPainel) {
  QToolButton* botao = janela->BotaoDoLink(1);
  botao->click();
  QPointer<TFrmDica> primeiro = FrmDica;
  const std::string pagina = janela->ProcurarLink(1)->Pasta + "doc.$$$";
  ASSERT_TRUE(fs::exists(pagina));
  fs::remove(pagina);

  botao->click();  // the same button again

  EXPECT_TRUE(primeiro.isNull());  // freed
  ASSERT_NE(FrmDica, nullptr);
  EXPECT_EQ(janela->FormAtivo, FrmDica);
  EXPECT_EQ(FrmDica->Link, janela->ProcurarLink(1));
  EXPECT_TRUE(fs::exists(pagina));  // rewritten by the new panel
  EXPECT_EQ(janela->Panel_Vazio->findChildren<TFrmDica*>().size(), 1);

  QPointer<TFrmDica> segundo = FrmDica;
  janela->BotaoDoLink(2)->click();
  EXPECT_TRUE(segundo.isNull());
  EXPECT_EQ(FrmDica->Link, janela->ProcurarLink(2));
  EXPECT_EQ(janela->Panel_Vazio->findChildren<TFrmDica*>().size(), 1);
}

TEST_F(PainelDocumentacao, BotaoSemEntradaNaoMexeNoPainel) {
  janela->BotaoDoLink(1)->click();
  TFrmDica* atual = FrmDica;
  QToolButton perdido;
  perdido.setProperty("Id", 99);

  janela->BotaoClick(&perdido);

  EXPECT_EQ(janela->LinkAtual, nullptr);  // the one thing that clears the selection
  EXPECT_EQ(FrmDica, atual);
  EXPECT_EQ(janela->FormAtivo, atual);
}

TEST_F(PainelDocumentacao, FecharAJanelaLiberaOPainel) {
  janela->BotaoDoLink(1)->click();
  QPointer<TFrmDica> painel = FrmDica;
  janela.reset();
  EXPECT_EQ(FrmDica, nullptr);
  EXPECT_TRUE(painel.isNull());
}

TEST_F(PainelDocumentacao, DocumentacaoAusenteDeixaAJanelaUtilizavel) {
  fs::remove(janela->ProcurarLink(1)->Pasta + "ajuda.txt");
  // The panel's show handler raises; the application-wide handler would show it.
  EXPECT_ANY_THROW(janela->BotaoDoLink(1)->click());
  janela->BotaoDoLink(2)->click();
  ASSERT_NE(FrmDica, nullptr);
  EXPECT_EQ(FrmDica->Link, janela->ProcurarLink(2));
  EXPECT_EQ(janela->FormAtivo, FrmDica);
  EXPECT_EQ(janela->Panel_Vazio->findChildren<TFrmDica*>().size(), 1);
}
