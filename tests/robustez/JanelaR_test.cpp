// The same R faults as the user meets them: "Executar" in the main window on a script that quits
// or crashes R, or prompts in a loop. The application-wide handler shows the connector's
// message in an error box, the window stays, and "Conectar" brings a working R back.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <string>

#include "AmbienteWeb.h"
#include "Aplicacao.h"
#include "Fotografia.h"
#include "Programa.h"
#include "Zip.h"
#include "RCom.h"
#include "ZipCru.h"
#include "uDefOndrix.h"
#include "uFrmPrincipal.h"

namespace {

// Runs `acao` from the event loop, as a click would, and returns the text of the error box it
// leads to (closing the box), or empty when none appears within `segundos`.
std::string CaixaDeErro(const std::function<void()>& acao, int segundos = 60) {
  std::string texto;
  bool feito = false;
  QTimer respondedor;
  respondedor.setInterval(20);
  QObject::connect(&respondedor, &QTimer::timeout, [&] {
    if (auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      texto = caixa->text().toStdString();
      caixa->close();
    }
  });
  respondedor.start();
  QTimer::singleShot(0, [&] {
    acao();
    feito = true;
  });
  QElapsedTimer relogio;
  relogio.start();
  // The action is done when it returned, or when its error reached the box and was answered.
  while (!feito && texto.empty() && relogio.elapsed() < segundos * 1000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  QApplication::processEvents();
  return texto;
}

}  // namespace

TEST(JanelaR, FalhasDoRViramCaixaDeErroEConectarTrazORDeVolta) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + (asan ? ":" : "") + "handle_segv=0").c_str(), 1);
  TPastaTemporaria tmp;
  TPrograma programa(tmp.Caminho() + "prog/ondrix");
  InicializarRCom();
  const std::vector<std::pair<std::string, std::string>> scripts = {
      {"a_quit", "quit()\n"},
      {"b_segfault", "tools::pskill(Sys.getpid(), 11)\nSys.sleep(5)\n"},
      {"c_readline", "repeat readline('Continuar? ')\n"},
  };
  for (const auto& [nome, script] : scripts)
    EscreverArquivo(PastaPlugins + nome + ".zip",
                    ZipCru({{"index", Indice("Falhas", nome + ".R", "name=" + nome + "\n")}, {nome + ".R", script}}));
  EscreverArquivo(PastaPlugins + "z_bom.zip",
                  ZipCru({{"index", Indice("Boa", "bom.R", "name=bom\n")},
                          {"bom.R", "cat('rodou\\n', file = 'rodou.txt', append = TRUE)\n"}}));
  TMensagensGravadas mensagens;
  {
    TFrmPrincipal janela;
    janela.FabricaConector = [] { return std::make_unique<TRConnector>(); };
    janela.show();
    ASSERT_TRUE(mensagens.caixas.empty());
    janela.BtnConectar->trigger();
    ASSERT_EQ(janela.PainelStatus->text().toStdString(), "Conectado com R");

    const TLink* bom = janela.ProcurarLink(4);
    ASSERT_NE(bom, nullptr);
    ASSERT_EQ(bom->Nome, "bom");
    int rodadas = 0;
    for (int id = 1; id <= 3; ++id) {
      const TLink* link = janela.ProcurarLink(id);
      ASSERT_NE(link, nullptr);
      SCOPED_TRACE(link->Nome);
      janela.LinkAtual = link;
      EXPECT_EQ(CaixaDeErro([&] { janela.Executar1->trigger(); }),
                "Error sourcing " + link->Pasta + link->Arquivo + " to R");
      EXPECT_TRUE(janela.isVisible());
      if (ConectorR->GetErrorCode() == ErroRTerminado) janela.BtnConectar->trigger();
      EXPECT_EQ(janela.PainelStatus->text().toStdString(), "Conectado com R");
      janela.LinkAtual = bom;
      EXPECT_EQ(CaixaDeErro([&] { janela.Executar1->trigger(); }, 10), "");
      ++rodadas;
      EXPECT_EQ(LerArquivo(bom->Pasta + "rodou.txt").size(), rodadas * std::string("rodou\n").size());
    }
  }
  FinalizarRCom();
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  PrepararAmbienteWebEngine();
  TAplicacao app(argc, argv);
  return RUN_ALL_TESTS();
}
