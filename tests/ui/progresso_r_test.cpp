// While a command runs: the progress window appears only for a long command, no handler of the
// main window starts anything meanwhile, "Interromper" stops R, and "Encerrar o R" ends an R
// that ignores the interrupt, after which "Conectar" starts a fresh one.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <cstdlib>

#include "BlocoResultado.h"
#include "VistaResultados.h"
#include "VersaoR.h"
#include "execucao_apoio.h"
#include "principal_apoio.h"
#include "uFrmDica.h"
#include "uFrmPrincipal.h"

using namespace apoio;

namespace {
// A click as the window system would leave it in the queue: press and release, posted.
void CliquePostado(QWidget* w) {
  const QPointF p = QRectF(w->rect()).center();
  const QPointF g = w->mapToGlobal(p);
  QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonPress, p, g, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonRelease, p, g, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

size_t Sources(const TRegistroServidor& r) {
  size_t n = 0;
  for (const auto& c : r.comandos) n += c.rfind("source(", 0) == 0;
  return n;
}
}  // namespace

class ComandoLento : public ::testing::Test {
 protected:
  void SetUp() override {
    ambiente.Adicionar({"a.zip", "Testes", "Teste t", "x <- 1\n"});
    ambiente.Adicionar({"b.zip", "Testes", "Teste F", "x <- 2\n"});
    janela = std::make_unique<TFrmPrincipal>();
    janela->FabricaConector = [this] {
      ++conexoes;
      return std::make_unique<TRConnector>(std::make_unique<TServidorLento>(registro, duracaoMs));
    };
    janela->PerguntarReinicio = [] { return true; };  // the tests reconnect to change the delay
    janela->show();
    QApplication::processEvents();
    janela->BtnConectar->trigger();
    janela->BotaoDoLink(1)->click();
  }

  TAmbiente ambiente;
  std::shared_ptr<TRegistroServidor> registro = std::make_shared<TRegistroServidor>();
  int duracaoMs = 1500;
  int conexoes = 0;
  std::unique_ptr<TFrmPrincipal> janela;
};

TEST_F(ComandoLento, JanelaDeProgressoSoParaComandoDemorado) {
  struct Caso {
    int duracaoMs;
    int atrasoMs;
    bool janela;
  };
  for (const Caso caso : {Caso{100, 1000, false}, Caso{1200, 200, true}}) {
    SCOPED_TRACE(caso.duracaoMs);
    duracaoMs = caso.duracaoMs;
    janela->BtnConectar->trigger();  // a server with this duration
    janela->TemposExecucao.atrasoJanelaMs = caso.atrasoMs;
    std::string rotulo, tempo;
    bool modal = false, saidaDuranteOComando = false;
    TObservadorProgresso observador(*janela, [&](TFrmProgressoR& p) {
      rotulo = p.lblExecutando()->text().toStdString();
      tempo = p.lblTempo()->text().toStdString();
      modal = p.isModal() && QApplication::activeModalWidget() == &p;
      saidaDuranteOComando = saidaDuranteOComando || (janela->Resultados->Ultimo() && janela->Resultados->Ultimo()->Saida()->toPlainText().contains("rodando"));
    });
    janela->ExecutarEntrada(*janela->ProcurarLink(1));
    EXPECT_EQ(observador.vista, caso.janela);
    EXPECT_EQ(janela->Execucao(), nullptr);
    EXPECT_FALSE(janela->EmExecucao());
    if (caso.janela) {
      EXPECT_EQ(rotulo, "Executando: Teste t");
      EXPECT_EQ(tempo.rfind("Tempo decorrido: 0:0", 0), 0u) << tempo;
      EXPECT_TRUE(modal);
      EXPECT_TRUE(saidaDuranteOComando);  // output shows while the command runs
    }
    EXPECT_EQ(janela->findChildren<TFrmProgressoR*>().size(), 0);  // gone with the command
    EXPECT_TRUE(janela->Resultados->Texto().contains("=== Teste t — "));
  }
}

TEST_F(ComandoLento, NadaComecaEnquantoUmComandoRoda) {
  struct Caso {
    const char* nome;
    std::function<void()> acao;
  };
  QPointer<TFrmDica> painel = FrmDica;
  const TLink* link = janela->ProcurarLink(1);
  const std::vector<Caso> casos = {
      {"Executar do painel", [&] { CliquePostado(FrmDica->btnExecutar()); }},
      {"botão da barra", [&] { CliquePostado(janela->BotaoDoLink(2)); }},
      {"Executar do menu", [&] { QMetaObject::invokeMethod(janela->Executar1, "trigger", Qt::QueuedConnection); }},
      {"Configurar", [&] { QMetaObject::invokeMethod(janela->Editar2, "trigger", Qt::QueuedConnection); }},
      {"Conectar", [&] { QMetaObject::invokeMethod(janela->BtnConectar, "trigger", Qt::QueuedConnection); }},
      {"menu de contexto",
       [&] {
         QWidget* b = janela->BotaoDoLink(2);
         const QPoint p = b->mapTo(janela->MenuLateral, b->rect().center());
         QCoreApplication::postEvent(janela->MenuLateral,
                                     new QContextMenuEvent(QContextMenuEvent::Mouse, p, janela->MenuLateral->mapToGlobal(p)));
       }},
      {"Sair", [&] { QMetaObject::invokeMethod(janela->Sair1, "trigger", Qt::QueuedConnection); }},
  };
  duracaoMs = 1000;
  janela->BtnConectar->trigger();
  const int conexoesAntes = conexoes;
  janela->TemposExecucao.atrasoJanelaMs = 400;
  // Before the progress window appears, and while it is shown.
  for (int quandoMs : {100, 700}) {
    for (const Caso& caso : casos) {
      SCOPED_TRACE(std::string(caso.nome) + " aos " + std::to_string(quandoMs) + " ms");
      registro->comandos.clear();
      janela->LinkAtual = link;
      std::vector<std::string> outrasModais;
      QTimer vigia;  // any modal window but the progress one would be a handler that ran
      vigia.setInterval(20);
      QObject::connect(&vigia, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && !qobject_cast<TFrmProgressoR*>(modal)) {
          outrasModais.push_back(modal->metaObject()->className());
          modal->close();
        }
      });
      vigia.start();
      QTimer::singleShot(quandoMs, caso.acao);

      janela->ExecutarEntrada(*link);
      EsperarAte([] { return false; }, 200);  // anything held back has had its chance

      EXPECT_EQ(Sources(*registro), 1u);
      EXPECT_EQ(conexoes, conexoesAntes);
      EXPECT_TRUE(outrasModais.empty()) << outrasModais.front();
      EXPECT_TRUE(janela->isVisible());
      EXPECT_EQ(janela->LinkAtual, link);
      EXPECT_EQ(FrmDica, painel.data());
      EXPECT_FALSE(janela->pm->isVisible());
      janela->pm->hide();
    }
  }
}

TEST_F(ComandoLento, ControleNovoSemVerificacaoNaoComecaOutroComando) {
  // Controls added to the window whose handlers run an entry straight away, with no thought of
  // a command in flight: the window's block alone keeps them from reaching R.
  const TLink* link = janela->ProcurarLink(1);
  int execucoes = 0;
  auto executar = [&] {
    ++execucoes;
    ExecutarLink(*link);
  };
  auto* botao = new QPushButton(QStringLiteral("Rodar de novo"), janela->stsBar);
  janela->stsBar->addPermanentWidget(botao);
  QObject::connect(botao, &QPushButton::clicked, executar);
  QAction* acao = janela->ToolBar1->addAction(QStringLiteral("Rodar"));
  QObject::connect(acao, &QAction::triggered, executar);
  auto* menu = janela->mm1->addMenu(QStringLiteral("Extra"));
  QAction* item = menu->addAction(QStringLiteral("Rodar daqui"));
  QObject::connect(item, &QAction::triggered, executar);
  QApplication::processEvents();

  struct Caso {
    const char* nome;
    std::function<void()> acao;
  };
  const std::vector<Caso> casos = {
      {"clique num botão novo", [&] { CliquePostado(botao); }},
      {"clique no botão de uma ação nova", [&] { CliquePostado(janela->ToolBar1->widgetForAction(acao)); }},
      {"ação nova disparada", [&] { QMetaObject::invokeMethod(acao, "trigger", Qt::QueuedConnection); }},
      {"item novo de menu disparado", [&] { QMetaObject::invokeMethod(item, "trigger", Qt::QueuedConnection); }},
  };
  duracaoMs = 1000;
  janela->BtnConectar->trigger();
  janela->TemposExecucao.atrasoJanelaMs = 400;
  for (const Caso& caso : casos) {
    // Outside a command the same input reaches the handler, so what follows shows the block.
    SCOPED_TRACE(caso.nome);
    duracaoMs = 0;
    janela->BtnConectar->trigger();
    registro->comandos.clear();
    execucoes = 0;
    caso.acao();
    EXPECT_TRUE(EsperarAte([&] { return execucoes == 1; }, 5000));
    EXPECT_EQ(Sources(*registro), 1u);

    duracaoMs = 1000;
    janela->BtnConectar->trigger();
    for (int quandoMs : {100, 700}) {  // before the progress window appears, and while it is shown
      SCOPED_TRACE(quandoMs);
      registro->comandos.clear();
      execucoes = 0;
      QTimer::singleShot(quandoMs, caso.acao);
      janela->ExecutarEntrada(*link);
      EsperarAte([] { return false; }, 200);  // anything held back has had its chance
      EXPECT_EQ(execucoes, 0);
      EXPECT_EQ(Sources(*registro), 1u);
      // And the window takes input again afterwards.
      EXPECT_TRUE(acao->isEnabled());
      EXPECT_TRUE(item->isEnabled());
    }
  }
  EXPECT_FALSE(janela->Excluir1->isEnabled());  // disabled by design, and left so
}

TEST_F(ComandoLento, CliquePostadoForaDeUmComandoRoda) {
  // The same posted click as above, with nothing in flight: it does reach the handler, so the
  // test above shows the guard at work and not a click that never arrived.
  duracaoMs = 0;
  janela->BtnConectar->trigger();
  registro->comandos.clear();
  CliquePostado(FrmDica->btnExecutar());
  EXPECT_TRUE(EsperarAte([&] { return Sources(*registro) == 1; }, 5000));
  EXPECT_TRUE(janela->Resultados->Texto().contains("=== Teste t — "));  // through the main window
  QApplication::processEvents();
  EXPECT_EQ(Sources(*registro), 1u);
}

// With real R behind the window.
class ComandoNoR : public ::testing::Test {
 protected:
  void SetUp() override {
    ambiente.Adicionar({"a.zip", "Testes", "Dorme", "cat('dormindo\\n')\nSys.sleep(60)\nwriteLines('acordou', 'acordou.txt')\n"});
    ambiente.Adicionar({"b.zip", "Testes", "Escreve", "writeLines('ok', 'ok.txt')\n"});
    janela = std::make_unique<TFrmPrincipal>();
    janela->TemposExecucao = {300, 1500};
    janela->show();
    QApplication::processEvents();
    janela->BtnConectar->trigger();
    ASSERT_EQ(Status(), TextoConectadoComR());
  }
  std::string Status() const { return janela->PainelStatus->text().toStdString(); }
  // The entry that writes ok.txt runs and works.
  void ProximaExecucaoFunciona() {
    const TLink* escreve = janela->ProcurarLink(2);
    fs::remove(escreve->Pasta + "ok.txt");
    EXPECT_NO_THROW(janela->ExecutarEntrada(*escreve));
    EXPECT_EQ(LerArquivoSeHouver(escreve->Pasta + "ok.txt"), "ok\n");
  }

  TAmbiente ambiente;
  std::unique_ptr<TFrmPrincipal> janela;
};

TEST_F(ComandoNoR, InterromperPelaJanelaParaOSleep) {
  bool clicado = false;
  TObservadorProgresso observador(*janela, [&](TFrmProgressoR& p) {
    if (p.BtnInterromper()->isEnabled()) {
      p.BtnInterromper()->click();
      clicado = true;
    }
  });
  const TLink* dorme = janela->ProcurarLink(1);
  EXPECT_NO_THROW(janela->ExecutarEntrada(*dorme));  // interrupted by the user: no error box

  EXPECT_TRUE(clicado);
  EXPECT_FALSE(fs::exists(dorme->Pasta + "acordou.txt"));
  EXPECT_NE(ConectorR->GetErrorMessage().find("interrupt"), std::string::npos) << ConectorR->GetErrorMessage();
  const std::string texto = janela->Resultados->Texto().toStdString();
  EXPECT_NE(texto.find("dormindo\n"), std::string::npos) << texto;
  EXPECT_NE(texto.find("Interrompido pelo usuário."), std::string::npos) << texto;
  EXPECT_EQ(Status(), TextoConectadoComR());
  ProximaExecucaoFunciona();
}

TEST_F(ComandoNoR, LacoEmCQueIgnoraAInterrupcaoEEncerradoEConectarDeNovo) {
  // A C function that never checks for interrupts, built with R's own toolchain.
  const std::string pasta = ambiente.Raiz();
  EscreverArquivo(pasta + "girar.c", "void girar(void) { volatile unsigned long i = 0; for (;;) ++i; }\n");
  ASSERT_EQ(std::system(("cd '" + pasta + "' && R CMD SHLIB -o girar.so girar.c >shlib.txt 2>&1").c_str()), 0)
      << LerArquivoSeHouver(pasta + "shlib.txt");
  ambiente.Adicionar({"c.zip", "Testes", "Gira", "dyn.load('" + pasta + "girar.so')\ncat('girando\\n')\n.C('girar')\n"});
  janela.reset();
  janela = std::make_unique<TFrmPrincipal>();
  janela->TemposExecucao = {300, 1500};
  janela->show();
  janela->BtnConectar->trigger();
  ASSERT_EQ(Status(), TextoConectadoComR());

  bool interrompeu = false, ofereceu = false, encerradoAntesDeInterromper = false;
  TObservadorProgresso observador(*janela, [&](TFrmProgressoR& p) {
    if (p.BtnInterromper()->isEnabled() && !interrompeu) {
      encerradoAntesDeInterromper = !p.BtnEncerrar()->isHidden();
      p.BtnInterromper()->click();
      interrompeu = true;
    } else if (!p.BtnEncerrar()->isHidden() && p.BtnEncerrar()->isEnabled()) {
      ofereceu = true;
      p.BtnEncerrar()->click();
    }
  });
  EXPECT_NO_THROW(janela->ExecutarEntrada(*janela->ProcurarLink(3)));

  EXPECT_TRUE(interrompeu);
  EXPECT_FALSE(encerradoAntesDeInterromper);  // ending R is offered only when the interrupt fails
  EXPECT_TRUE(ofereceu);
  EXPECT_EQ(ConectorR, nullptr);  // released
  EXPECT_EQ(Status(), "R encerrado: R was killed — não conectado ao R");
  const std::string texto = janela->Resultados->Texto().toStdString();
  EXPECT_NE(texto.find("girando\n"), std::string::npos) << texto;
  EXPECT_NE(texto.find("O R foi encerrado pelo usuário."), std::string::npos) << texto;

  // Without R, running says so; "Conectar" brings a fresh R that works.
  EXPECT_THROW(janela->ExecutarEntrada(*janela->ProcurarLink(2)), std::runtime_error);
  janela->BtnConectar->trigger();
  EXPECT_EQ(Status(), TextoConectadoComR());
  ProximaExecucaoFunciona();
}
