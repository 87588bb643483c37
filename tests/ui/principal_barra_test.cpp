// The side bar as the catalogue builds it, and the window's fixed controls.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>

#include "principal_apoio.h"
#include "uFrmPrincipal.h"

using namespace apoio;

TEST(BarraLateral, UmaPaginaPorSecaoUmBotaoPorEntradaNaOrdemDoCatalogo) {
  TAmbiente ambiente;
  // Loaded in name order: a (Testes), b (Descritiva), c (testes, the same section), d (Descritiva).
  ambiente.Adicionar({"a.zip", "Testes", "Teste t"});
  ambiente.Adicionar({"b.zip", "Descritiva", "Médias"});
  ambiente.Adicionar({"c.zip", "testes", "Qui-quadrado"});
  ambiente.Adicionar({"d.zip", "Descritiva", "Quartis"});
  TMensagensGravadas mensagens{JanelaVisivel};

  TFrmPrincipal janela;

  using P = std::pair<std::string, std::vector<TBotao>>;
  EXPECT_EQ(ConteudoDaBarra(janela.MenuLateral),
            (std::vector<P>{{"Testes", {{"Teste t", 1}, {"Qui-quadrado", 3}}},
                            {"Descritiva", {{"Médias", 2}, {"Quartis", 4}}}}));
  EXPECT_TRUE(mensagens.caixas.empty());
  for (int id = 1; id <= 4; ++id) {
    ASSERT_NE(janela.ProcurarLink(id), nullptr);
    EXPECT_EQ(janela.ProcurarLink(id)->Id, id);
    EXPECT_EQ(janela.BotaoDoLink(id)->text().toStdString(), janela.ProcurarLink(id)->Nome);
  }
  EXPECT_EQ(janela.ProcurarLink(5), nullptr);
  EXPECT_EQ(janela.ProcurarLink(0), nullptr);
}

TEST(BarraLateral, SemPacotesFicaVazia) {
  TAmbiente ambiente;
  TFrmPrincipal janela;
  EXPECT_EQ(janela.MenuLateral->count(), 0);
  EXPECT_EQ(janela.LinkAtual, nullptr);
  EXPECT_EQ(janela.FormAtivo, nullptr);
}

TEST(BarraLateral, MensagensDosPacotesAntesDeAJanelaAparecer) {
  TAmbiente ambiente;
  ambiente.Adicionar({"bom.zip", "Testes", "Bom"});
  EscreverArquivo(PastaPlugins + "quebrado.zip", "isto não é um zip");
  TMensagensGravadas mensagens{JanelaVisivel};

  TFrmPrincipal janela;

  ASSERT_EQ(mensagens.caixas.size(), 1u);
  EXPECT_NE(mensagens.caixas[0].texto.find("quebrado.zip"), std::string::npos);
  EXPECT_FALSE(mensagens.caixas[0].comJanelaVisivel);
  EXPECT_EQ(ConteudoDaBarra(janela.MenuLateral).size(), 1u);
}

TEST(JanelaPrincipal, ControlesFixos) {
  TAmbiente ambiente;
  TFrmPrincipal janela;

  EXPECT_EQ(janela.windowTitle(), "Ondrix");
  EXPECT_EQ(janela.size(), QSize(859, 475));
  EXPECT_EQ(janela.BtnConectar->text(), "Conectar");
  EXPECT_EQ(janela.BtnConectar->toolTip(), "Conectar ao R");
  // Our own icon, from the resources: it shows with no icon theme.
  EXPECT_FALSE(janela.BtnConectar->icon().isNull());
  EXPECT_FALSE(janela.BtnConectar->icon().pixmap(24, 24).isNull());
  EXPECT_NE(janela.ToolBar1->widgetForAction(janela.BtnConectar), nullptr);

  // The menus the features added sit around the two the window always had, whose items stay.
  const auto menus = janela.mm1->actions();
  ASSERT_GE(menus.size(), 2);
  EXPECT_EQ(menus[0]->text(), "Arquivo");
  EXPECT_EQ(menus[0]->menu()->actions().value(0), janela.Sair1);
  EXPECT_EQ(janela.Sair1->text(), "Sair");
  QAction* opcoes = nullptr;
  for (QAction* m : menus)
    if (m->text() == "Opções") opcoes = m;
  ASSERT_NE(opcoes, nullptr);
  EXPECT_EQ(menus.indexOf(opcoes), menus.size() - 2);  // the last but Ajuda
  EXPECT_EQ(opcoes->menu()->actions().value(0), janela.ConfigurarMenu1);
  EXPECT_EQ(janela.ConfigurarMenu1->text(), "Configurar Menu");
  EXPECT_FALSE(janela.ConfigurarMenu1->isEnabled());

  const auto itens = janela.pm->actions();
  ASSERT_EQ(itens.size(), 4);
  EXPECT_EQ(itens[0]->text(), "Executar");
  EXPECT_EQ(itens[1]->text(), "Configurar");
  EXPECT_TRUE(itens[2]->isSeparator());
  EXPECT_EQ(itens[3]->text(), "Excluir");
  EXPECT_FALSE(itens[3]->isEnabled());

  EXPECT_EQ(janela.MenuLateral->contextMenuPolicy(), Qt::CustomContextMenu);
  EXPECT_EQ(janela.PainelStatus->parentWidget(), janela.stsBar);
  EXPECT_GE(janela.PainelStatus->minimumWidth(), 50);
  EXPECT_EQ(janela.PainelStatus->text(), "R não conectado");

  janela.show();
  QApplication::processEvents();
  EXPECT_EQ(janela.MenuLateral->width(), 198);
}

TEST(JanelaPrincipal, SairFechaAJanela) {
  TAmbiente ambiente;
  TFrmPrincipal janela;
  janela.show();
  ASSERT_TRUE(janela.isVisible());
  janela.Sair1->trigger();
  EXPECT_FALSE(janela.isVisible());
}

// An entry button's height is found without laying its caption out: the same as a plain tool
// button's with that caption, font and size, including captions a fallback font draws.
TEST(BarraLateral, AlturaDoBotaoDeEntradaComoADeUmBotaoComum) {
  const struct {
    const char* familia;
    double pontos;
    const char* legenda;
  } casos[] = {
      {"DejaVu Sans", 9, "Teste t"},
      {"DejaVu Sans", 10.5, "Qui-quadrado de independência (tabela de contingência)"},
      {"DejaVu Serif", 13, "Estimativa de π por Monte Carlo"},
      {"DejaVu Sans Mono", 11, "Ação && reação"},
      {"DejaVu Sans", 7.5, "Médias"},
      {"DejaVu Sans", 17, "回归分析"},
      {"DejaVu Serif", 9, "Duas\nlinhas"},
  };
  QWidget pai;
  for (const auto& caso : casos) {
    SCOPED_TRACE(std::string(caso.familia) + " " + std::to_string(caso.pontos) + " " + caso.legenda);
    QFont fonte(QString::fromUtf8(caso.familia));
    fonte.setPointSizeF(caso.pontos);
    QToolButton comum(&pai);
    QToolButton* entrada = CriarBotaoEntrada(&pai);
    for (QToolButton* b : {&comum, entrada}) {
      b->setFont(fonte);
      b->setText(QString::fromUtf8(caso.legenda));
      b->setAutoRaise(true);
      b->setCheckable(true);
      b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    EXPECT_EQ(entrada->sizeHint().height(), comum.sizeHint().height());
    EXPECT_EQ(entrada->minimumSizeHint().height(), comum.minimumSizeHint().height());
  }
}
