// The application-wide handler: an error raised by any handler is shown in an error box and
// the program goes on. Runs under the program's own application object.
#include <gtest/gtest.h>

#include <QAction>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <stdexcept>

#include "AmbienteWeb.h"
#include "Aplicacao.h"
#include "CaixasMensagem.h"
#include "VistaResultados.h"
#include "execucao_apoio.h"
#include "principal_apoio.h"
#include "uFrmPrincipal.h"

using namespace apoio;

namespace {
// Raises from its event handler, as a click handler of the program would.
class TQueFalha : public QObject {
 public:
  int tratados = 0;
  bool event(QEvent* evento) override {
    if (evento->type() != QEvent::User) return QObject::event(evento);
    ++tratados;
    throw std::runtime_error("Error sourcing /x/y.R to R");
  }
};

// The text of the box that answered, and its icon.
struct TCaixaVista {
  std::string texto;
  QMessageBox::Icon icone = QMessageBox::NoIcon;
  bool vista = false;
};
TResponderModal LerCaixa(TCaixaVista& caixa) {
  return TResponderModal([&caixa](QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      caixa = {box->text().toStdString(), box->icon(), true};
      box->accept();
    }
  });
}

void EntregarPendentes() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}
}  // namespace

TEST(Aplicacao, ErroDeUmTratadorVaiParaUmaCaixaEOProgramaContinua) {
  TQueFalha alvo;
  TCaixaVista caixa;
  auto resposta = LerCaixa(caixa);

  QApplication::postEvent(&alvo, new QEvent(QEvent::User));
  EntregarPendentes();

  EXPECT_TRUE(caixa.vista);
  EXPECT_EQ(caixa.texto, "Error sourcing /x/y.R to R");
  EXPECT_EQ(caixa.icone, QMessageBox::Critical);

  // The next event is delivered as usual.
  TCaixaVista segunda;
  auto outraResposta = LerCaixa(segunda);
  QApplication::postEvent(&alvo, new QEvent(QEvent::User));
  EntregarPendentes();
  EXPECT_EQ(alvo.tratados, 2);
  EXPECT_TRUE(segunda.vista);
}

// The same while a command waits for R: the box shows then, the command ends as it would have
// (R's answer is not lost), and the next command runs in the same R.
TEST(Aplicacao, ErroDeUmTratadorDuranteUmComandoVaiParaUmaCaixaEOComandoTermina) {
  TAmbiente ambiente;
  ambiente.Adicionar({"a.zip", "Testes", "Teste t"});
  auto registro = std::make_shared<TRegistroServidor>();
  TFrmPrincipal janela;
  janela.FabricaConector = [registro] {
    return std::make_unique<TRConnector>(std::make_unique<TServidorLento>(registro, 600));
  };
  janela.TemposExecucao.atrasoJanelaMs = 60000;  // the only modal window is the error box
  janela.show();
  janela.BtnConectar->trigger();

  TQueFalha alvo;
  TCaixaVista caixa;
  auto resposta = LerCaixa(caixa);
  bool duranteOComando = false;
  QTimer::singleShot(150, &alvo, [&] {
    duranteOComando = janela.EmExecucao();
    QApplication::postEvent(&alvo, new QEvent(QEvent::User));
  });
  EXPECT_NO_THROW(janela.ExecutarEntrada(*janela.ProcurarLink(1)));
  EXPECT_TRUE(duranteOComando);
  EXPECT_EQ(alvo.tratados, 1);
  EXPECT_TRUE(caixa.vista);
  EXPECT_EQ(caixa.texto, "Error sourcing /x/y.R to R");
  EXPECT_FALSE(janela.EmExecucao());

  EXPECT_NO_THROW(janela.ExecutarEntrada(*janela.ProcurarLink(1)));
  size_t sources = 0;
  for (const auto& c : registro->comandos) sources += c.rfind("source(", 0) == 0;
  EXPECT_EQ(sources, 2u);
}

TEST(Aplicacao, ExecutarSemConectarMostraAMensagemNaCaixaDeErro) {
  TAmbiente ambiente;
  ambiente.Adicionar({"a.zip", "Testes", "Teste t"});
  TFrmPrincipal janela;
  janela.show();
  janela.BotaoDoLink(1)->click();

  TCaixaVista caixa;
  auto resposta = LerCaixa(caixa);
  // Queued, so it runs from the event loop like a menu click.
  QMetaObject::invokeMethod(janela.Executar1, &QAction::trigger, Qt::QueuedConnection);
  EntregarPendentes();

  EXPECT_TRUE(caixa.vista);
  EXPECT_EQ(caixa.texto, "Não é possível executar: não está conectado ao R");
  EXPECT_TRUE(janela.isVisible());
  EXPECT_EQ(janela.LinkAtual, janela.ProcurarLink(1));
}

TEST(Aplicacao, ExecutarSemConectarOfereceConectarEExecutar) {
  struct Caso {
    const char* botao;  // the one clicked in the box
    bool conecta;
  };
  for (const Caso& c : {Caso{"Conectar e executar", true}, Caso{"OK", false}}) {
    SCOPED_TRACE(c.botao);
    TAmbiente ambiente;
    ambiente.Adicionar({"a.zip", "Testes", "Teste t"});
    auto registro = std::make_shared<TRegistroServidor>();
    TFrmPrincipal janela;
    janela.FabricaConector = FabricaFalsa(registro);
    janela.show();
    janela.BotaoDoLink(1)->click();

    QStringList botoes;
    std::string texto;
    TResponderModal resposta([&](QWidget* modal) {
      auto* caixa = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(caixa, nullptr);
      texto = caixa->text().toStdString();
      for (QAbstractButton* b : caixa->buttons()) botoes << b->text();
      for (QAbstractButton* b : caixa->buttons())
        if (b->text() == QString::fromUtf8(c.botao)) return b->click();
    });
    QMetaObject::invokeMethod(janela.Executar1, &QAction::trigger, Qt::QueuedConnection);
    EntregarPendentes();
    EntregarPendentes();

    EXPECT_TRUE(resposta.respondida);
    EXPECT_EQ(texto, "Não é possível executar: não está conectado ao R");
    botoes.sort();
    EXPECT_EQ(botoes, (QStringList{"Conectar e executar", "OK"}));
    const std::string pasta = PastaTemp + "1/";
    const std::vector<std::string> execucao = {"setwd(\"" + pasta + "\")", "source(\"" + pasta + "script.R\")"};
    const int cabecalhos = janela.Resultados()->Texto().count(QStringLiteral("=== Teste t"));
    if (c.conecta) {
      EXPECT_TRUE(janela.RConectado());
      ASSERT_GE(registro->comandos.size(), 2u);
      EXPECT_EQ(std::vector<std::string>(registro->comandos.end() - 2, registro->comandos.end()), execucao);
      EXPECT_EQ(cabecalhos, 1);
    } else {
      // A run that never started leaves nothing in the output.
      EXPECT_EQ(ConectorR, nullptr);
      EXPECT_TRUE(registro->chamadas.empty());
      EXPECT_EQ(cabecalhos, 0);
      EXPECT_TRUE(janela.Resultados()->isHidden());
    }
  }
}

TEST(Aplicacao, BotoesPadraoDoQtEmPortugues) {
  // Whatever the machine's language: the program's application object installs them itself.
  QMessageBox caixa(QMessageBox::Question, QStringLiteral("Ondrix"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  EXPECT_EQ(caixa.button(QMessageBox::Yes)->text(), "&Sim");
  EXPECT_EQ(caixa.button(QMessageBox::Cancel)->text(), "Cancelar");
}

TEST(CaixasMensagem, InformacaoEErroComOTextoDoNucleo) {
  TCaixasMensagem caixas;
  DefinirMensagens(&caixas);
  const std::pair<TTipoMensagem, QMessageBox::Icon> casos[] = {
      {TTipoMensagem::Informacao, QMessageBox::Information}, {TTipoMensagem::Erro, QMessageBox::Critical}};
  for (const auto& [tipo, icone] : casos) {
    TCaixaVista caixa;
    auto resposta = LerCaixa(caixa);
    MostrarMensagem(tipo, "Não foi possível carregar plugin \"x.zip\": ruim");
    EXPECT_TRUE(caixa.vista);
    EXPECT_EQ(caixa.texto, "Não foi possível carregar plugin \"x.zip\": ruim");
    EXPECT_EQ(caixa.icone, icone);
  }
  DefinirMensagens(nullptr);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (build-time discovery) needs no application and no display.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  PrepararAmbienteWebEngine();
  TAplicacao aplicacao(argc, argv);
  return RUN_ALL_TESTS();
}
