// The search field above the side bar: what it finds, how the keyboard moves through the results,
// and showing the entry a result names.
#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QThread>
#include <QToolButton>
#include <QToolBox>

#include "BuscaPacotes.h"
#include "principal_apoio.h"
#include "uFrmDica.h"
#include "uFrmPrincipal.h"

using namespace apoio;

namespace {

void Tecla(QWidget* alvo, int tecla, const QString& texto = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent aperta(QEvent::KeyPress, tecla, mods, texto);
  QApplication::sendEvent(alvo, &aperta);
  QKeyEvent solta(QEvent::KeyRelease, tecla, mods, texto);
  QApplication::sendEvent(alvo, &solta);
}

// Typed one key at a time, as a user does.
void Digitar(QLineEdit* campo, const QString& texto) {
  for (const QChar c : texto) Tecla(campo, c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : Qt::Key_Space, c);
}

class Busca : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loaded in name order: ids 1 to 4.
    ambiente.Adicionar({"a.zip", "Modelos", "Regressão linear", "x <- 1\n", "Ajusta uma reta.\n"});
    ambiente.Adicionar({"b.zip", "Testes de Hipóteses", "Teste t", "x <- 1\n",
                        "Compara <b>médias</b>; veja a regressão.\n"});
    ambiente.Adicionar({"c.zip", "Gráficos", "Dispersão", "x <- 1\n", "<i>Pontos</i> de duas variáveis.\n"});
    ambiente.Adicionar({"d.zip", "Modelos", "Regressão logística", "x <- 1\n", "Para respostas binárias.\n"});
    janela = std::make_unique<TFrmPrincipal>();
    janela->resize(900, 600);
    janela->show();
    janela->activateWindow();
    QApplication::processEvents();
    busca = janela->Busca;
    ASSERT_NE(busca, nullptr);
  }

  std::vector<int> Resultados() const {
    std::vector<int> ids;
    for (int i = 0; i < busca->Modelo->rowCount(); ++i) ids.push_back(busca->Modelo->Id(i));
    return ids;
  }
  int Atual() const { return busca->IdAtual(); }

  TAmbiente ambiente;
  std::unique_ptr<TFrmPrincipal> janela;
  TBuscaPacotes* busca = nullptr;
};

TEST_F(Busca, NoMenuPacotesComCtrlF) {
  ASSERT_NE(janela->Procurar1, nullptr);
  EXPECT_EQ(janela->Procurar1->text(), QStringLiteral("Procurar…"));
  EXPECT_EQ(janela->Procurar1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
  EXPECT_TRUE(janela->MenuPacotes->actions().contains(janela->Procurar1));
  // Above the side bar, in its column.
  ASSERT_NE(janela->ColunaLateral, nullptr);
  EXPECT_EQ(busca->parentWidget(), janela->ColunaLateral);
  EXPECT_LT(busca->geometry().top(), janela->MenuLateral->geometry().top());
  EXPECT_EQ(busca->Campo->placeholderText(), QStringLiteral("Procurar…"));
  janela->Procurar1->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(busca->Campo->hasFocus());
}

TEST_F(Busca, TabelaDeConsultas) {
  struct {
    const char* consulta;
    std::vector<int> ids;
  } casos[] = {
      {"regressao", {1, 4, 2}},   // accents: the names first, then the text of 2
      {"REGRESSÃO LIN", {1}},     // case, and every word
      {"medias", {2}},            // documentation text with its tags stripped
      {"pontos duas", {3}},
      {"b", {4}},                 // "binárias"; the <b> tag of 2's page is no text
      {"xyz", {}},                // no match
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.consulta);
    busca->Campo->clear();
    busca->Campo->setText(QString::fromUtf8(c.consulta));
    EXPECT_EQ(Resultados(), c.ids);
    EXPECT_EQ(busca->Lista->isVisible(), !c.ids.empty());
    EXPECT_EQ(busca->Vazio->isVisible(), c.ids.empty());
    EXPECT_EQ(janela->MenuLateral->isVisible(), false);  // the results take the bar's place
  }
  // Tags are not text: "i" is in no name or text of entry 3 but its <i> tag.
  busca->Campo->setText(QStringLiteral("<i>"));
  EXPECT_EQ(Resultados(), std::vector<int>{});
}

TEST_F(Busca, ResultadoComASecaoEAsPalavrasMarcadas) {
  busca->Campo->setText(QStringLiteral("regressao"));
  ASSERT_EQ(busca->Modelo->rowCount(), 3);
  const QString primeira = busca->Modelo->index(0).data(TModeloBusca::PapelHtml).toString();
  EXPECT_TRUE(primeira.startsWith(QStringLiteral("<b>Regressão</b> linear"))) << primeira.toStdString();
  EXPECT_TRUE(primeira.contains(QStringLiteral("Modelos")));
  const QString terceira = busca->Modelo->index(2).data(TModeloBusca::PapelHtml).toString();
  EXPECT_TRUE(terceira.contains(QStringLiteral("Testes de Hipóteses")));
  EXPECT_TRUE(terceira.contains(QStringLiteral("veja a <b>regressão</b>"))) << terceira.toStdString();
  EXPECT_EQ(busca->Modelo->index(2).data(Qt::DisplayRole).toString(), QStringLiteral("Teste t (Testes de Hipóteses)"));
}

TEST_F(Busca, TecladoEnterSetasEsc) {
  janela->Procurar1->trigger();
  Digitar(busca->Campo, QStringLiteral("regressao"));
  EXPECT_EQ(busca->Campo->text(), QStringLiteral("regressao"));
  ASSERT_EQ(Resultados(), (std::vector<int>{1, 4, 2}));
  EXPECT_EQ(Atual(), 1);
  // Enter shows the first.
  Tecla(busca->Campo, Qt::Key_Return);
  ASSERT_NE(janela->LinkAtual, nullptr);
  EXPECT_EQ(janela->LinkAtual->Id, 1);
  EXPECT_EQ(janela->FormAtivo, FrmDica);
  // The arrows move, never past the ends; the field keeps the keyboard.
  Tecla(busca->Campo, Qt::Key_Down);
  Tecla(busca->Campo, Qt::Key_Down);
  EXPECT_EQ(Atual(), 2);
  Tecla(busca->Campo, Qt::Key_Down);
  EXPECT_EQ(Atual(), 2);
  Tecla(busca->Campo, Qt::Key_Up);
  EXPECT_EQ(Atual(), 4);
  Tecla(busca->Campo, Qt::Key_Enter);
  EXPECT_EQ(janela->LinkAtual->Id, 4);
  // The bar's page follows the entry shown.
  EXPECT_EQ(janela->MenuLateral->itemText(janela->MenuLateral->currentIndex()), QStringLiteral("Modelos"));
  EXPECT_TRUE(busca->Campo->hasFocus());
  // Esc empties the field, the bar comes back and takes the keyboard.
  Tecla(busca->Campo, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_TRUE(busca->Campo->text().isEmpty());
  EXPECT_FALSE(busca->Lista->isVisible());
  EXPECT_TRUE(janela->MenuLateral->isVisible());
  EXPECT_FALSE(busca->Campo->hasFocus());
  EXPECT_TRUE(janela->MenuLateral->isAncestorOf(QApplication::focusWidget()) ||
              QApplication::focusWidget() == janela->MenuLateral);
  EXPECT_EQ(janela->LinkAtual->Id, 4);  // what was shown stays
}

// The field's clear button: shown with text (typed or set), gone when empty, and it empties it.
TEST_F(Busca, BotaoDeLimparComOTexto) {
  auto botaoVisivel = [&] {
    for (auto* botao : busca->Campo->findChildren<QToolButton*>())
      if (botao->isVisible() && botao->geometry().right() > busca->Campo->width() / 2) return botao;
    return static_cast<QToolButton*>(nullptr);
  };
  auto esperar = [] {
    // The button fades in and out.
    for (int i = 0; i < 40; ++i) {
      QApplication::processEvents();
      QThread::msleep(10);
    }
  };
  EXPECT_EQ(botaoVisivel(), nullptr);
  Digitar(busca->Campo, QStringLiteral("r"));
  esperar();
  QToolButton* botao = botaoVisivel();
  ASSERT_NE(botao, nullptr);
  botao->click();
  esperar();
  EXPECT_TRUE(busca->Campo->text().isEmpty());
  EXPECT_FALSE(busca->Lista->isVisible());
  EXPECT_EQ(botaoVisivel(), nullptr);
  busca->Campo->setText(QStringLiteral("teste"));
  esperar();
  EXPECT_NE(botaoVisivel(), nullptr);
  EXPECT_EQ(Resultados(), (std::vector<int>{2}));
}

TEST_F(Busca, SemResultadoEnterNaoFazNada) {
  Digitar(busca->Campo, QStringLiteral("nada disso"));
  EXPECT_TRUE(Resultados().empty());
  EXPECT_TRUE(busca->Vazio->isVisible());
  EXPECT_EQ(busca->Vazio->text(), QStringLiteral("Nenhuma entrada encontrada."));
  Tecla(busca->Campo, Qt::Key_Return);
  EXPECT_EQ(janela->LinkAtual, nullptr);
  Tecla(busca->Campo, Qt::Key_Down);  // nothing to move to
  EXPECT_EQ(Atual(), 0);
}

TEST_F(Busca, CliqueNumResultadoMostraAEntrada) {
  busca->Campo->setText(QStringLiteral("dispersao"));
  ASSERT_EQ(Resultados(), std::vector<int>{3});
  emit busca->Lista->clicked(busca->Modelo->index(0));
  ASSERT_NE(janela->LinkAtual, nullptr);
  EXPECT_EQ(janela->LinkAtual->Id, 3);
  EXPECT_EQ(janela->MenuLateral->itemText(janela->MenuLateral->currentIndex()), QStringLiteral("Gráficos"));
}

TEST_F(Busca, EntradaQueSumiuDaUmaMensagem) {
  TMensagensGravadas mensagens;
  busca->Campo->setText(QStringLiteral("regressao"));
  // The catalogue made again without entry 4 (a package removed between the list and the click).
  janela->Atalhos->Indice.Remover(4);
  janela->MostrarResultadoBusca(99);
  ASSERT_EQ(mensagens.caixas.size(), 1u);
  EXPECT_NE(mensagens.caixas[0].texto.find("não está mais no catálogo"), std::string::npos);
  EXPECT_EQ(Resultados(), (std::vector<int>{1, 2}));  // the list was made again from the catalogue
  EXPECT_EQ(janela->LinkAtual, nullptr);
}

}  // namespace
