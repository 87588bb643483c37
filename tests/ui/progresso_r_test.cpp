// While a command runs: its progress (the time, "Interromper") shows in the status bar and in
// the running block's header, only for a long command and never in a window that takes the
// input; the window stays free to browse (another entry's documentation, the results) while
// nothing that would start another command gets anywhere; "Interromper" stops R from either
// place or from the R menu's shortcut, and "Encerrar o R" ends an R that ignores the interrupt,
// after which "Conectar" starts a fresh one.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QWebEngineView>
#include <cstdlib>

#include "BlocoResultado.h"
#include "BloqueioOcupado.h"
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

// The progress in the running block's header, or null.
TPainelProgresso* PainelDoBloco(TFrmPrincipal& janela) {
  TBlocoResultado* b = janela.Resultados()->Ultimo();
  return b ? qobject_cast<TPainelProgresso*>(b->Progresso()) : nullptr;
}

// The window active, as a user's would be, so its shortcuts are heard.
void Ativar(QWidget& janela) {
  janela.activateWindow();
  QApplication::setActiveWindow(&janela);
  QApplication::processEvents();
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
    Ativar(*janela);
    janela->BtnConectar->trigger();
    janela->BotaoDoLink(1)->click();
  }

  TAmbiente ambiente;
  std::shared_ptr<TRegistroServidor> registro = std::make_shared<TRegistroServidor>();
  int duracaoMs = 1500;
  int conexoes = 0;
  std::unique_ptr<TFrmPrincipal> janela;
};

TEST_F(ComandoLento, ProgressoSoParaComandoDemorado) {
  struct Caso {
    int duracaoMs;
    int atrasoMs;
    bool progresso;
  };
  for (const Caso caso : {Caso{100, 1000, false}, Caso{1200, 200, true}}) {
    SCOPED_TRACE(caso.duracaoMs);
    duracaoMs = caso.duracaoMs;
    janela->BtnConectar->trigger();  // a server with this duration
    janela->TemposExecucao.atrasoJanelaMs = caso.atrasoMs;
    std::string rotulo, tempo;
    bool interromper = false, noBloco = false, modal = false, saidaDuranteOComando = false;
    TObservadorProgresso observador(*janela, [&](TPainelProgresso& p) {
      rotulo = p.lblExecutando()->text().toStdString();
      tempo = p.lblTempo()->text().toStdString();
      interromper = p.BtnInterromper()->isVisible() && p.BtnInterromper()->isEnabled() && janela->Interromper1->isEnabled();
      TPainelProgresso* bloco = PainelDoBloco(*janela);
      noBloco = bloco && bloco->isVisible() && bloco->lblExecutando()->isHidden() && bloco->BtnInterromper()->isVisible();
      modal = modal || QApplication::activeModalWidget();
      saidaDuranteOComando = saidaDuranteOComando || (janela->Resultados()->Ultimo() && janela->Resultados()->Ultimo()->Saida()->toPlainText().contains("rodando"));
    });
    janela->ExecutarEntrada(*janela->ProcurarLink(1));
    EXPECT_EQ(observador.vista, caso.progresso);
    EXPECT_EQ(janela->Execucao(), nullptr);
    EXPECT_FALSE(janela->EmExecucao());
    if (caso.progresso) {
      EXPECT_EQ(rotulo, "Executando: Teste t");
      EXPECT_EQ(tempo.rfind("0:0", 0), 0u) << tempo;
      EXPECT_TRUE(interromper);
      EXPECT_TRUE(noBloco);
      EXPECT_FALSE(modal);  // nothing takes the window's input away
      EXPECT_TRUE(saidaDuranteOComando);  // output shows while the command runs
    }
    // Gone with the command.
    EXPECT_EQ(janela->findChildren<TPainelProgresso*>().size(), 0);
    EXPECT_EQ(janela->findChildren<TFrmProgressoR*>().size(), 0);
    EXPECT_FALSE(janela->Interromper1->isEnabled());
    EXPECT_TRUE(janela->Resultados()->Texto().contains("=== Teste t — "));
  }
}

TEST_F(ComandoLento, NadaComecaEnquantoUmComandoRoda) {
  struct Caso {
    const char* nome;
    std::function<void()> acao;
    bool recusaNaBarra;  // the handler ran and said why nothing started
  };
  const TLink* link = janela->ProcurarLink(1);
  int perguntasSair = 0;
  janela->PerguntarSairDuranteExecucao = [&] {
    ++perguntasSair;
    return false;  // the user keeps the run
  };
  const std::vector<Caso> casos = {
      {"Executar do painel", [&] { CliquePostado(FrmDica->btnExecutar()); }, false},
      {"Executar do menu", [&] { QMetaObject::invokeMethod(janela->Executar1, "trigger", Qt::QueuedConnection); }, false},
      {"Ctrl+Enter na barra lateral", [&] { QTest::keyClick(janela->BotaoDoLink(2), Qt::Key_Return, Qt::ControlModifier); }, false},
      {"Configurar", [&] { QMetaObject::invokeMethod(janela->Editar2, "trigger", Qt::QueuedConnection); }, false},
      {"Conectar", [&] { QMetaObject::invokeMethod(janela->BtnConectar, "trigger", Qt::QueuedConnection); }, false},
      {"Ctrl+K", [&] { QTest::keyClick(janela.get(), Qt::Key_K, Qt::ControlModifier); }, false},
      {"Desconectar", [&] { QMetaObject::invokeMethod(janela->BtnDesconectar, "trigger", Qt::QueuedConnection); }, false},
      {"Abrir dados", [&] { QMetaObject::invokeMethod(janela->AbrirDados1, "trigger", Qt::QueuedConnection); }, false},
      {"segundo Executar", [&] { janela->ExecutarEntrada(*janela->ProcurarLink(2)); }, true},
      {"Conectar chamado", [&] { janela->BtnConectarClick(); }, true},
      {"Abrir dados chamado", [&] { janela->AbrirDados("/tmp/x.csv"); }, true},
  };
  duracaoMs = 1000;
  janela->BtnConectar->trigger();
  const int conexoesAntes = conexoes;
  janela->TemposExecucao.atrasoJanelaMs = 400;
  QPointer<TFrmDica> painel = FrmDica;
  // Before the progress appears, and while it shows.
  for (int quandoMs : {100, 700}) {
    for (const Caso& caso : casos) {
      SCOPED_TRACE(std::string(caso.nome) + " aos " + std::to_string(quandoMs) + " ms");
      registro->comandos.clear();
      janela->stsBar->clearMessage();
      janela->LinkAtual = link;
      std::vector<std::string> modais;
      QTimer vigia;  // a modal window would be a handler that ran: the options, the editor, a box
      vigia.setInterval(20);
      QObject::connect(&vigia, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
          modais.push_back(modal->metaObject()->className());
          modal->close();
        }
      });
      vigia.start();
      std::vector<std::string> desativadas;
      QString mensagem;
      QTimer::singleShot(quandoMs, [&] {
        for (QAction* a : {janela->BtnConectar, janela->BtnDesconectar, janela->ExecutarMostrada1, janela->Executar1,
                           janela->Editar2, janela->AbrirDados1})
          if (!a->isEnabled()) desativadas.push_back(a->objectName().toStdString());
        if (!FrmDica->btnExecutar()->isEnabled()) desativadas.push_back("btnExecutar");
        caso.acao();
        QTimer::singleShot(50, [&] { mensagem = janela->stsBar->currentMessage(); });
      });

      janela->ExecutarEntrada(*link);
      EsperarAte([] { return false; }, 200);  // anything held back has had its chance

      EXPECT_EQ(desativadas.size(), 7u);
      EXPECT_EQ(Sources(*registro), 1u);
      EXPECT_EQ(conexoes, conexoesAntes);
      EXPECT_NE(ConectorR, nullptr);
      EXPECT_TRUE(modais.empty()) << modais.front();
      EXPECT_TRUE(janela->isVisible());
      EXPECT_EQ(FrmDica, painel.data());
      if (caso.recusaNaBarra)
        EXPECT_EQ(mensagem, TBloqueioOcupado::TextoRecusa(QStringLiteral("Teste t")));
      // Free again afterwards.
      for (QAction* a : {janela->BtnConectar, janela->BtnDesconectar, janela->ExecutarMostrada1, janela->Executar1,
                         janela->Editar2, janela->AbrirDados1})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
      EXPECT_TRUE(FrmDica->btnExecutar()->isEnabled());
    }
  }
  // "Sair" asks, and the run goes on when the user keeps it.
  janela->stsBar->clearMessage();
  registro->comandos.clear();
  QTimer::singleShot(300, [&] { janela->Sair1->trigger(); });
  janela->ExecutarEntrada(*link);
  EXPECT_EQ(perguntasSair, 1);
  EXPECT_TRUE(janela->isVisible());
  EXPECT_EQ(Sources(*registro), 1u);
  EXPECT_TRUE(janela->Resultados()->Texto().contains(QStringLiteral("Teste t")));
}

TEST_F(ComandoLento, NavegarDuranteUmComando) {
  // The side bar, the documentation and the results work while the run goes on; no command
  // reaches R beside it, and the entry shown meanwhile runs once it is over.
  duracaoMs = 1500;
  janela->BtnConectar->trigger();
  janela->TemposExecucao.atrasoJanelaMs = 200;
  registro->comandos.clear();
  const TLink* outro = janela->ProcurarLink(2);
  fs::remove(outro->Pasta + TFrmDica::NomePagina);
  const TFrmDica* mostradoPeloClique = nullptr;
  bool paginaEscrita = false, executarDesativado = false, codigoAberto = false, rolou = false, teclaNaBarra = false;
  QTimer::singleShot(300, [&] { CliquePostado(janela->BotaoDoLink(2)); });
  QTimer::singleShot(600, [&] {
    mostradoPeloClique = FrmDica && FrmDica->Link == outro && FrmDica->isVisible() &&
                                 FrmDica->PageControl1()->tabText(0) == QStringLiteral("Teste F")
                             ? FrmDica
                             : nullptr;
    paginaEscrita = fs::exists(outro->Pasta + TFrmDica::NomePagina);
    executarDesativado = FrmDica && !FrmDica->btnExecutar()->isEnabled();
    // The running block: "Código R" opens, the panel scrolls.
    if (TBlocoResultado* b = janela->Resultados()->Ultimo()) {
      CliquePostado(b->BtnCodigo());
    }
  });
  QTimer::singleShot(800, [&] {
    codigoAberto = janela->Resultados()->Ultimo() && janela->Resultados()->Ultimo()->CodigoVisivel();
    QScrollBar* barra = janela->Resultados()->Rolagem->verticalScrollBar();
    if (barra->maximum() > 0) {
      barra->setValue(0);
      rolou = barra->value() == 0;
    } else {
      rolou = true;  // nothing to scroll in a short view
    }
    // A key on the side bar: Space shows the first entry again.
    QToolButton* primeiro = janela->BotaoDoLink(1);
    primeiro->setFocus();
    QTest::keyClick(primeiro, Qt::Key_Space);
    teclaNaBarra = FrmDica && FrmDica->Link == janela->ProcurarLink(1);
  });
  janela->ExecutarEntrada(*janela->ProcurarLink(1));
  EsperarAte([] { return false; }, 100);

  EXPECT_NE(mostradoPeloClique, nullptr);
  EXPECT_TRUE(paginaEscrita);
  EXPECT_TRUE(executarDesativado);
  EXPECT_TRUE(codigoAberto);
  EXPECT_TRUE(rolou);
  EXPECT_TRUE(teclaNaBarra);
  EXPECT_EQ(Sources(*registro), 1u);
  // The panel shown now runs its entry as usual.
  ASSERT_NE(FrmDica, nullptr);
  EXPECT_TRUE(FrmDica->btnExecutar()->isEnabled());
  duracaoMs = 0;
  janela->BtnConectar->trigger();
  registro->comandos.clear();
  FrmDica->btnExecutar()->click();
  EXPECT_EQ(Sources(*registro), 1u);
}

TEST_F(ComandoLento, ControleNovoSemVerificacaoNaoComecaOutroComando) {
  // Controls added to the window whose handlers run an entry straight away, with no thought of
  // a command in flight: the handler runs (browsing is free), but what it sends to R from inside
  // the command's wait is refused, so R never gets a second command.
  const TLink* link = janela->ProcurarLink(1);
  int execucoes = 0;
  std::vector<std::string> recusas;
  auto executar = [&] {
    ++execucoes;
    try {
      ExecutarLink(*link);
    } catch (const TErroComandoR& e) {
      recusas.push_back(e.MensagemR());
    }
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
    // Outside a command the same input reaches R, so what follows shows the refusal.
    SCOPED_TRACE(caso.nome);
    duracaoMs = 0;
    janela->BtnConectar->trigger();
    registro->comandos.clear();
    execucoes = 0;
    recusas.clear();
    caso.acao();
    EXPECT_TRUE(EsperarAte([&] { return execucoes == 1; }, 5000));
    EXPECT_EQ(Sources(*registro), 1u);
    EXPECT_TRUE(recusas.empty());

    duracaoMs = 1000;
    janela->BtnConectar->trigger();
    for (int quandoMs : {100, 700}) {  // before the progress appears, and while it shows
      SCOPED_TRACE(quandoMs);
      registro->comandos.clear();
      execucoes = 0;
      recusas.clear();
      QTimer::singleShot(quandoMs, caso.acao);
      janela->ExecutarEntrada(*link);
      EsperarAte([] { return false; }, 200);  // anything held back has had its chance
      EXPECT_EQ(execucoes, 1);
      EXPECT_EQ(recusas, std::vector<std::string>{"R is busy with another request"});
      EXPECT_EQ(Sources(*registro), 1u);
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
  EXPECT_TRUE(janela->Resultados()->Texto().contains("=== Teste t — "));  // through the main window
  QApplication::processEvents();
  EXPECT_EQ(Sources(*registro), 1u);
}

TEST_F(ComandoLento, FecharDuranteUmComandoPerguntaEEncerraOR) {
  duracaoMs = 20000;
  janela->BtnConectar->trigger();
  janela->TemposExecucao.atrasoJanelaMs = 100;
  std::vector<bool> respostas{false, true};
  size_t perguntas = 0;
  QString texto;
  janela->PerguntarSairDuranteExecucao = [&] {
    texto = janela->Execucao() ? janela->Execucao()->Nome() : QString();
    return respostas.at(perguntas++);
  };
  QTimer::singleShot(200, [&] { janela->close(); });
  QTimer::singleShot(400, [&] {
    EXPECT_TRUE(janela->isVisible());  // "Cancelar": the run goes on
    janela->close();
  });
  QElapsedTimer relogio;
  relogio.start();
  janela->ExecutarEntrada(*janela->ProcurarLink(1));
  EXPECT_LT(relogio.elapsed(), 15000);  // R was ended, not waited for
  EXPECT_EQ(perguntas, 2u);
  EXPECT_EQ(texto, "Teste t");
  EXPECT_TRUE(EsperarAte([&] { return !janela->isVisible(); }, 5000));  // closed once the run unwound
  EXPECT_EQ(ConectorR, nullptr);
  EXPECT_TRUE(janela->Resultados()->Texto().contains(QStringLiteral("O R foi encerrado pelo usuário.")));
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

TEST_F(ComandoNoR, InterromperParaOSleep) {
  // From the status bar, from the running block's header, and with the R menu's shortcut.
  const struct {
    const char* onde;
    std::function<void(TPainelProgresso& barra)> interromper;
  } casos[] = {
      {"barra de status", [](TPainelProgresso& barra) { barra.BtnInterromper()->click(); }},
      {"cabeçalho do bloco",
       [this](TPainelProgresso&) {
         TPainelProgresso* bloco = PainelDoBloco(*janela);
         ASSERT_NE(bloco, nullptr);
         bloco->BtnInterromper()->click();
       }},
      {"Ctrl+Shift+I", [this](TPainelProgresso&) { QTest::keyClick(janela.get(), Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier); }},
  };
  Ativar(*janela);
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.onde);
    bool clicado = false, interrompendo = false;
    TObservadorProgresso observador(*janela, [&](TPainelProgresso& p) {
      if (!clicado && janela->Interromper1->isEnabled()) {
        caso.interromper(p);
        clicado = true;
        interrompendo = p.lblAviso()->text() == QStringLiteral("Interrompendo o R…") && !janela->Interromper1->isEnabled();
      }
    });
    const TLink* dorme = janela->ProcurarLink(1);
    EXPECT_NO_THROW(janela->ExecutarEntrada(*dorme));  // interrupted by the user: no error box

    EXPECT_TRUE(clicado);
    EXPECT_TRUE(interrompendo);
    EXPECT_FALSE(fs::exists(dorme->Pasta + "acordou.txt"));
    EXPECT_NE(ConectorR->GetErrorMessage().find("interrupt"), std::string::npos) << ConectorR->GetErrorMessage();
    const std::string texto = janela->Resultados()->Texto().toStdString();
    EXPECT_NE(texto.find("dormindo\n"), std::string::npos) << texto;
    EXPECT_NE(texto.find("Interrompido pelo usuário."), std::string::npos) << texto;
    EXPECT_EQ(Status(), TextoConectadoComR());
    ProximaExecucaoFunciona();
  }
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
  TObservadorProgresso observador(*janela, [&](TPainelProgresso& p) {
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
  const std::string texto = janela->Resultados()->Texto().toStdString();
  EXPECT_NE(texto.find("girando\n"), std::string::npos) << texto;
  EXPECT_NE(texto.find("O R foi encerrado pelo usuário."), std::string::npos) << texto;

  // Without R, running says so; "Conectar" brings a fresh R that works.
  EXPECT_THROW(janela->ExecutarEntrada(*janela->ProcurarLink(2)), std::runtime_error);
  janela->BtnConectar->trigger();
  EXPECT_EQ(Status(), TextoConectadoComR());
  ProximaExecucaoFunciona();
}
