// R on a server from the main window, against a real Rserve started by the test: the saved
// servers in the drop-down beside "Conectar" and in Opções, the password asked and never
// written, the status bar, a package run on the server with its output in the results, the
// files it wrote fetched back, and a wrong password that leaves the window as it was.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QCheckBox>
#include <filesystem>
#include <fstream>
#include <string>

#include "ArmazemResultados.h"
#include "BlocoResultado.h"
#include "PerguntasR.h"
#include "Run.h"
#include "TextoQt.h"
#include "RserveTeste.h"
#include "ServidoresR.h"
#include "VersaoR.h"
#include "VistaResultados.h"
#include "principal_apoio.h"
#include "uFrmPrincipal.h"

using namespace apoio;

class Servidor : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TRserveTeste::Disponivel()) GTEST_SKIP() << "Rserve (r-cran-rserve) não instalado";
    rserve = std::make_unique<TRserveTeste>(TConfigRserveTeste{true, true, false});
    ambiente.Adicionar({"a.zip", "Testes", "No servidor",
                        "cat('rodou em', basename(dirname(getwd())), '\\n')\n"
                        "ondrix_tabela(data.frame(n = 1:2, t = c('a', 'b')), titulo = 'Do servidor')\n"
                        "writeLines(readLines('ajuda.txt'), 'copia.txt')\n"
                        "plot(1:3); plot(3:1)\n"
                        "cat('resposta:', readline('Nome? '), '\\n')\n"});
    servidor.nome = "Laboratório";
    servidor.host = "127.0.0.1";
    servidor.porta = rserve->Porta();
    servidor.tls = true;
    servidor.arquivoCa = QString::fromStdString(rserve->Certificado());
    servidor.usuario = TRserveTeste::Usuario;
    GravarServidores(ArquivoServidores(), {servidor});
    janela = std::make_unique<TFrmPrincipal>();
    janela->PerguntarSenha = [this](const TServidorSalvo&, const TPedidoSenha& p) -> std::optional<TSenhaDada> {
      ++senhasPedidas;
      pedidos.push_back(p);
      return TSenhaDada{senha, lembrar};
    };
    janela->show();
    QApplication::processEvents();
  }
  std::string Status() const { return janela->PainelStatus->text().toStdString(); }
  QAction* AcaoDoServidor() const {
    janela->MenuServidores->aboutToShow();
    for (QAction* a : janela->MenuServidores->actions())
      if (a->text().startsWith(QStringLiteral("Laboratório"))) return a;
    return nullptr;
  }

  std::unique_ptr<TRserveTeste> rserve;
  TAmbiente ambiente;
  TServidorSalvo servidor;
  QString senha = QString::fromUtf8(TRserveTeste::Senha);
  int senhasPedidas = 0;
  bool lembrar = false;
  std::vector<TPedidoSenha> pedidos;
  std::unique_ptr<TFrmPrincipal> janela;
};

TEST_F(Servidor, ListaDoMenuConectaEORodaOPacoteLa) {
  auto* botao = qobject_cast<QToolButton*>(janela->ToolBar1->widgetForAction(janela->BtnConectar));
  ASSERT_NE(botao, nullptr);
  EXPECT_EQ(botao->menu(), janela->MenuServidores);
  QAction* acao = AcaoDoServidor();
  ASSERT_NE(acao, nullptr);
  EXPECT_EQ(acao->text().toStdString(), "Laboratório (127.0.0.1:" + std::to_string(rserve->Porta()) + ", TLS)");

  // The Rserve client comes with the first connection to a server, not with the window.
  auto clienteCarregado = [] {
    std::ifstream mapas("/proc/self/maps");
    for (std::string linha; std::getline(mapas, linha);)
      if (linha.find("libondrix_rserve.so") != std::string::npos) return true;
    return false;
  };
  EXPECT_FALSE(clienteCarregado());

  // The local choice of where plots go is kept while a server shows "Somente nos resultados".
  janela->GraficosSomenteJanelas1->trigger();
  acao->trigger();
  EXPECT_TRUE(clienteCarregado());
  EXPECT_TRUE(janela->GraficosSomenteResultados1->isChecked());
  EXPECT_FALSE(janela->GraficosSomenteJanelas1->isEnabled());
  EXPECT_FALSE(janela->GraficosJanelasEResultados1->isEnabled());
  EXPECT_EQ(senhasPedidas, 1);
  EXPECT_EQ(Status(), "Conectado com R em 127.0.0.1:" + std::to_string(rserve->Porta()) + ", R " + VersaoDoRInstalado());
  // The password is nowhere on disk.
  EXPECT_EQ(LerArquivo(DeQString(ArquivoServidores())).find(TRserveTeste::Senha), std::string::npos);

  // R's console read on the server opens this window's dialog, and the answer reaches R there.
  bool dialogo = false;
  QTimer relogio;
  relogio.setInterval(20);
  QObject::connect(&relogio, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal->objectName() != QLatin1String("PerguntaR")) return;
    relogio.stop();
    auto* d = qobject_cast<TDlgLinhaR*>(modal);
    ASSERT_NE(d, nullptr);
    dialogo = true;
    EXPECT_EQ(d->LblPergunta()->text().toStdString(), "Nome?");
    d->EdtResposta()->setText(QStringLiteral("Ana Lúcia"));
    d->BtnOk()->click();
  });
  relogio.start();
  janela->ExecutarEntrada(*janela->ProcurarLink(1));
  QApplication::processEvents();
  EXPECT_TRUE(dialogo);
  EXPECT_NE(janela->Resultados()->Texto().toStdString().find("resposta: Ana Lúcia"), std::string::npos)
      << janela->Resultados()->Texto().toStdString();
  EXPECT_NE(janela->Resultados()->Texto().toStdString().find("rodou em pacotes"), std::string::npos)
      << janela->Resultados()->Texto().toStdString();

  // The plots drawn on the server reach the run as files here.
  ASSERT_GT(janela->Armazem().Quantidade(), 0);
  const TRun& run = janela->Armazem().Run(janela->Armazem().Quantidade() - 1);
  // A table the script sent from the server is a table in the run's block, after the output
  // printed before it.
  ASSERT_EQ(run.estruturados.size(), 1u);
  EXPECT_EQ(run.estruturados[0].titulo.toStdString(), "Do servidor");
  EXPECT_EQ(run.estruturados[0].NumLinhas(), 2);
  EXPECT_EQ(run.estruturados[0].Celula(1, 1).texto.toStdString(), "b");
  EXPECT_GT(run.estruturados[0].posicao, 0);
  janela->Resultados()->Descarregar();
  TBlocoResultado* bloco = janela->Resultados()->Ultimo();
  ASSERT_NE(bloco, nullptr);
  ASSERT_EQ(bloco->Tabelas().size(), 1u);
  EXPECT_EQ(bloco->Saida()->Texto().toStdString().rfind("rodou em pacotes", 0), 0u) << bloco->Saida()->Texto().toStdString();
  ASSERT_EQ(run.graficos.size(), 2u);
  for (const TGraficoRun& g : run.graficos) {
    EXPECT_EQ(g.erro.toStdString(), "");
    EXPECT_EQ(LerArquivo(DeQString(g.png)).substr(0, 4), "\x89PNG");
  }

  const std::string destino = ambiente.Raiz() + "baixados/";
  janela->BaixarArquivosServidor1Click(QString::fromStdString(destino));
  EXPECT_EQ(LerArquivo(destino + "copia.txt"), "Ajuda\n");
  // The package's own files are not fetched back.
  EXPECT_FALSE(std::filesystem::exists(destino + "script.R"));

  // "Conectar" itself still starts R on this computer.
  janela->PerguntarReinicio = [] { return true; };
  janela->BtnConectar->trigger();
  EXPECT_EQ(Status(), TextoConectadoComR());
  EXPECT_TRUE(janela->GraficosSomenteJanelas1->isChecked());
  EXPECT_TRUE(janela->GraficosJanelasEResultados1->isEnabled());
}

TEST_F(Servidor, SenhaErradaDeixaAJanelaComoEstavaEConectarVolta) {
  senha = QStringLiteral("errada");
  QAction* acao = AcaoDoServidor();
  ASSERT_NE(acao, nullptr);
  try {
    acao->trigger();
    ADD_FAILURE() << "conectou";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("recusou o usuário ou a senha"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Status(), "R não conectado");
  EXPECT_FALSE(janela->RConectado());
  senha = QString::fromUtf8(TRserveTeste::Senha);
  acao->trigger();
  EXPECT_TRUE(janela->RConectado());
}

// Where no secret store answers (here no D-Bus session), the dialog says so and offers no
// "Lembrar a senha", the connect works, and the next one asks again; nothing is written.
TEST_F(Servidor, SemCofreDeSenhasPedeACadaConexao) {
  lembrar = true;
  for (int vez = 1; vez <= 2; ++vez) {
    janela->ConectarServidor(servidor);
    ASSERT_TRUE(janela->RConectado());
    janela->BtnDesconectarClick();
  }
  ASSERT_EQ(pedidos.size(), 2u);
  for (const TPedidoSenha& p : pedidos) {
    EXPECT_FALSE(p.podeLembrar);
    EXPECT_TRUE(p.aviso.contains(QStringLiteral("não pode ser lembrada"))) << p.aviso.toStdString();
  }
  // The dialog itself: the note shown, no box to tick.
  TDlgSenhaServidor dialogo(servidor, pedidos[0]);
  EXPECT_FALSE(dialogo.LblAviso->isHidden());
  EXPECT_TRUE(dialogo.ChkLembrar->isHidden());
  dialogo.ChkLembrar->setChecked(true);
  EXPECT_FALSE(dialogo.Dada().lembrar);
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(ambiente.Raiz(), ec))
    if (e.is_regular_file(ec))
      EXPECT_EQ(LerArquivoSeHouver(e.path()).find(TRserveTeste::Senha), std::string::npos) << e.path();
}

TEST_F(Servidor, ListaGravadaELidaDeVolta) {
  TServidorSalvo outro{QStringLiteral("Sem TLS"), QStringLiteral("10.0.0.5"), 6311, false, QString(), QStringLiteral("bruno")};
  GravarServidores(ArquivoServidores(), {servidor, outro});
  const auto lidos = LerServidores(ArquivoServidores());
  ASSERT_EQ(lidos.size(), 2u);
  EXPECT_EQ(lidos[0], servidor);
  EXPECT_EQ(lidos[1], outro);
  // A file that is not a list gives none, and the menu still offers local R and the dialog.
  EscreverArquivo(DeQString(ArquivoServidores()), "não é json");
  EXPECT_TRUE(LerServidores(ArquivoServidores()).empty());
  janela->MenuServidores->aboutToShow();
  EXPECT_EQ(janela->MenuServidores->actions().front()->text(), QStringLiteral("R neste computador"));
  EXPECT_EQ(janela->MenuServidores->actions().back(), janela->ServidoresR1);
}
