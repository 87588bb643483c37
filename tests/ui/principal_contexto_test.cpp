// The bar's context menu: a right click selects the entry under the mouse, "Executar" runs
// the selection, "Configurar" opens the editor on it.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QToolBox>
#include <QToolButton>

#include "principal_apoio.h"
#include "uFrmPrincipal.h"
#include "urmConfiguraPlugin.h"

using namespace apoio;

class MenuDeContexto : public ::testing::Test {
 protected:
  void SetUp() override {
    ambiente.Adicionar({"a.zip", "Testes", "Teste t"});
    ambiente.Adicionar({"b.zip", "Testes", "Teste F"});
    janela = std::make_unique<TFrmPrincipal>();
    janela->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    janela->pm->hide();
    janela.reset();
  }

  void Conectar() {
    janela->FabricaConector = FabricaFalsa(registro);
    janela->BtnConectar->trigger();
    registro->comandos.clear();
  }
  // What "Executar" sent to R for the entry of package n (1, 2).
  std::vector<std::string> ComandosDe(int n) const {
    const std::string pasta = PastaTemp + std::to_string(n) + "/";
    // The active data set (none) comes first, in the same run.
    return {"dados_ativos <- NULL; nome_dados_ativos <- NULL", "setwd(\"" + pasta + "\")", "source(\"" + pasta + "script.R\")"};
  }
  void DireitoNoBotao(int id) {
    QToolButton* botao = janela->BotaoDoLink(id);
    CliqueDireito(botao, botao->rect().center());
  }
  void DireitoNoVazio() {
    QWidget* pagina = janela->MenuLateral->currentWidget();
    ASSERT_GT(pagina->height(), 100);
    CliqueDireito(pagina, QPoint(pagina->width() / 2, pagina->height() - 5));
  }

  TAmbiente ambiente;
  std::shared_ptr<TRegistroServidor> registro = std::make_shared<TRegistroServidor>();
  std::unique_ptr<TFrmPrincipal> janela;
};

TEST_F(MenuDeContexto, CliqueDireitoNumBotaoSelecionaEExecutaEssaEntrada) {
  Conectar();
  janela->BotaoDoLink(1)->click();

  DireitoNoBotao(2);
  EXPECT_EQ(janela->LinkAtual, janela->ProcurarLink(2));
  EXPECT_TRUE(janela->pm->isVisible());
  janela->Executar1->trigger();

  EXPECT_EQ(registro->comandos, ComandosDe(2));
}

TEST_F(MenuDeContexto, CliqueDireitoNoVazioMantemASelecaoAnterior) {
  Conectar();
  janela->BotaoDoLink(1)->click();

  DireitoNoVazio();
  EXPECT_TRUE(janela->pm->isVisible());
  EXPECT_EQ(janela->LinkAtual, janela->ProcurarLink(1));
  janela->Executar1->trigger();

  EXPECT_EQ(registro->comandos, ComandosDe(1));
}

TEST_F(MenuDeContexto, ExecutarAntesDeConectarDizQueNaoEstaConectado) {
  DireitoNoBotao(1);
  try {
    janela->Executar1->trigger();
    FAIL() << "Executar sem R não falhou";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Não é possível executar: não está conectado ao R");
  }
  EXPECT_EQ(ConectorR, nullptr);
}

TEST_F(MenuDeContexto, ConfigurarAbreOEditorNaEntradaSelecionada) {
  DireitoNoBotao(2);
  EXPECT_TRUE(janela->Editar2->isEnabled());
  const TLink* editado = nullptr;
  TResponderModal resposta([&](QWidget* modal) {
    if (auto* editor = qobject_cast<TFrmConfiguraPlugin*>(modal)) editado = editor->Link;
  });

  janela->Editar2->trigger();

  EXPECT_TRUE(resposta.respondida);
  EXPECT_EQ(editado, janela->ProcurarLink(2));
  // Freed once closed.
  EXPECT_TRUE(janela->findChildren<TFrmConfiguraPlugin*>().isEmpty());
}

TEST_F(MenuDeContexto, ConfigurarNaoSeOfereceParaPluginNativo) {
  TLink nativo;
  nativo.Id = 50;
  nativo.EhDll = true;
  nativo.Arquivo = "libteste.so";
  janela->LinkAtual = &nativo;

  DireitoNoVazio();
  EXPECT_FALSE(janela->Editar2->isEnabled());
  janela->Editar2Click();  // even when reached some other way
  EXPECT_TRUE(janela->findChildren<TFrmConfiguraPlugin*>().isEmpty());

  DireitoNoBotao(1);  // a script entry offers it again
  EXPECT_TRUE(janela->Editar2->isEnabled());
}

TEST(MenuDeContextoSemPacotes, ExecutarEConfigurarNaoFazemNada) {
  TAmbiente ambiente;
  auto registro = std::make_shared<TRegistroServidor>();
  TFrmPrincipal janela;
  janela.FabricaConector = FabricaFalsa(registro);
  janela.show();
  QApplication::processEvents();
  janela.BtnConectar->trigger();
  registro->comandos.clear();

  CliqueDireito(janela.MenuLateral, janela.MenuLateral->rect().center());
  EXPECT_TRUE(janela.pm->isVisible());
  EXPECT_EQ(janela.LinkAtual, nullptr);
  EXPECT_NO_THROW(janela.Executar1->trigger());
  EXPECT_NO_THROW(janela.Editar2->trigger());
  EXPECT_TRUE(registro->comandos.empty());
  EXPECT_TRUE(janela.findChildren<TFrmConfiguraPlugin*>().isEmpty());
  janela.pm->hide();
}
