// The same R faults as the user meets them: "Executar" in the main window on a script that quits
// or crashes R, or stops after a prompt whose input the user ends. The application-wide handler shows the
// connector's message in an error box, the window stays, and "Conectar" brings a working R back.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include "AmbienteWeb.h"
#include "Aplicacao.h"
#include "Fotografia.h"
#include "PerguntasR.h"
#include "ProgressoR.h"
#include "Processos.h"
#include "Programa.h"
#include "Zip.h"
#include "RCom.h"
#include "ZipCru.h"
#include "VersaoR.h"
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
    } else if (auto* pergunta = qobject_cast<TDlgLinhaR*>(QApplication::activeModalWidget())) {
      pergunta->BtnFim()->click();  // the user ends the input: R reads an empty answer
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
      // A read of the console asks the user, who ends the input; the script goes on to its error.
      {"c_readline", "if (!nzchar(readline('Continuar? '))) stop('sem resposta')\n"},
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
    ASSERT_EQ(janela.PainelStatus->text().toStdString(), TextoConectadoComR());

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
      EXPECT_EQ(janela.PainelStatus->text().toStdString(), TextoConectadoComR());
      janela.LinkAtual = bom;
      EXPECT_EQ(CaixaDeErro([&] { janela.Executar1->trigger(); }, 10), "");
      ++rodadas;
      EXPECT_EQ(LerArquivo(bom->Pasta + "rodou.txt").size(), rodadas * std::string("rodou\n").size());
    }
  }
  FinalizarRCom();
}

// R stopped (SIGSTOP) while idle, then "Conectar" again or the window closed: the old R's release
// shows the progress window, which offers "Encerrar o R" at once; the window comes back when the
// user ends R there, or by itself within the release's deadline, and nothing of the old R's
// process group is left.
TEST(JanelaR, RParadoNaoPrendeAJanelaAoConectarDeNovoNemAoFechar) {
  struct TCaso {
    const char* nome;
    bool fechar;          // close the window instead of connecting again
    bool clicarEncerrar;  // "Encerrar o R" in the progress window
  };
  const std::vector<TCaso> casos = {
      {"conectar_ate_o_prazo", false, false},
      {"conectar_encerrando_na_janela", false, true},
      {"fechar_ate_o_prazo", true, false},
      {"fechar_encerrando_na_janela", true, true},
  };
  using std::chrono::milliseconds;
  constexpr int Prazo = 2000;
  TPastaTemporaria tmp;
  TPrograma programa(tmp.Caminho() + "prog/ondrix");
  InicializarRCom();
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.nome);
    {
      TFrmPrincipal janela;
      // Ending R by hand must not need the deadline: give it one far away.
      const int prazo = c.clicarEncerrar ? 120000 : Prazo;
      janela.FabricaConector = [prazo] {
        TOpcoesServidorR opcoes;
        opcoes.msPrazoSaida = prazo;
        return std::make_unique<TRConnector>(CriarServidorR(opcoes));
      };
      janela.TemposExecucao = {200, 1500};
      janela.PerguntarReinicio = [] { return true; };  // "Conectar" again replaces the stopped R
      janela.show();
      janela.BtnConectar->trigger();
      ASSERT_EQ(janela.PainelStatus->text().toStdString(), TextoConectadoComR());
      const std::string arquivoPid = tmp.Caminho() + c.nome + ".pid";
      ConectorR->Execute("cat(Sys.getpid(), file = '" + arquivoPid + "')");
      const int pid = std::stoi(LerArquivo(arquivoPid));
      ASSERT_EQ(kill(pid, SIGSTOP), 0);
      ASSERT_TRUE(Ate([&] { return Parado(pid); }));

      bool viu = false, ofereceEncerrar = false, semInterromper = false;
      QString titulo;
      QTimer observador;
      observador.setInterval(20);
      QObject::connect(&observador, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
          auto* p = qobject_cast<TFrmProgressoR*>(w);
          if (!p || !p->isVisible()) continue;
          viu = true;
          titulo = p->lblExecutando()->text();
          ofereceEncerrar = !p->BtnEncerrar()->isHidden() && p->BtnEncerrar()->isEnabled();
          semInterromper = p->BtnInterromper()->isHidden();
          if (c.clicarEncerrar && ofereceEncerrar) p->BtnEncerrar()->click();
        }
      });
      observador.start();
      const auto inicio = std::chrono::steady_clock::now();
      if (c.fechar)
        janela.close();
      else
        janela.BtnConectar->trigger();
      const auto duracao = std::chrono::steady_clock::now() - inicio;
      observador.stop();

      EXPECT_TRUE(viu);
      EXPECT_EQ(titulo.toStdString(), "Encerrando o R…");
      EXPECT_TRUE(ofereceEncerrar);
      EXPECT_TRUE(semInterromper);
      if (c.clicarEncerrar) {
        EXPECT_LT(duracao, milliseconds(60000));
      } else {
        EXPECT_GE(duracao, milliseconds(Prazo));
        EXPECT_LT(duracao, milliseconds(Prazo + 1000 + 20000));
      }
      EXPECT_TRUE(Ate([&] { return VivosNoGrupo(pid).empty(); }));
      if (c.fechar) {
        EXPECT_FALSE(janela.isVisible());
        EXPECT_EQ(ConectorR, nullptr);
      } else {
        EXPECT_EQ(janela.PainelStatus->text().toStdString(), TextoConectadoComR());
        ASSERT_NE(ConectorR, nullptr);
        EXPECT_NO_THROW(ConectorR->Execute("invisible(1)"));
      }
    }
    EXPECT_EQ(ConectorR, nullptr);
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
