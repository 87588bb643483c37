// The entry procedure: modules up, the main window (and with it the catalogue) created before
// it is shown, the message loop, then shut-down in reverse.
#include <QTimer>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "AmbienteWeb.h"
#include "Aplicacao.h"
#include "BloqueioPasta.h"
#include "CaixasMensagem.h"
#include "LinhaComando.h"
#include "Mensagens.h"
#include "Modulos.h"
#include "PastaOcupada.h"
#include "Preparo.h"
#include "STATCONNECTORSRVLib_TLB.h"
#include "uDefOndrix.h"
#include "UltimoRecurso.h"
#include "uFrmPrincipal.h"

int main(int argc, char** argv) {
  // The package authors' commands need no window, no display and no lock.
  if (const auto status = ExecutarLinhaDeComando(argc, argv, std::cout, std::cerr)) return *status;
  // While the modules start and the application object connects to the display.
  const TPreparo fontes(LerConfiguracaoDeFontes);
  // A plug-in's thread that faults after its call returned still ends the program, but the
  // window layout is written first.
  InstalarUltimoRecurso();
  // Before the application object: Chromium reads its switches from the environment when the
  // web engine starts, with the first package page (nothing of it is loaded before that).
  PrepararAmbienteWebEngine();
  InicializarModulos();
  // The folder of the lock may be the user's, not made yet.
  std::error_code ignorado;
  std::filesystem::create_directories(PastaConfiguracao, ignorado);
  // Held until the process ends, past the release of R at shut-down.
  const TBloqueioPasta bloqueio(PastaConfiguracao);

  int resultado = 0;
  {
    TAplicacao aplicacao(argc, argv);
    TCaixasMensagem caixas;
    DefinirMensagens(&caixas);
    try {
      TAcessoPasta acesso = TAcessoPasta::Escrita;
      bool abrir = true;
      if (bloqueio.Estado() == TBloqueioPasta::TEstado::Ocupado) {
        abrir = PerguntarSomenteLeitura(bloqueio, PastaConfiguracao);
        acesso = TAcessoPasta::SomenteLeitura;
      }
      if (abrir) {
        // Loads every package now: their messages appear while no window is visible.
        TFrmPrincipal FrmPrincipal(nullptr, acesso);
        // "Conectar" adopts an R started once the window is up and idle.
        FrmPrincipal.FabricaReserva = [] { return CriarServidorR(); };
        FrmPrincipal.show();
        // A data file named on the command line (a file manager's "Abrir com") opens once the
        // window is up, connecting to R first. Qt has taken its own options out of argv by now.
        for (int i = 1; i < argc; ++i) {
          std::string arquivo = argv[i];
          if (arquivo.empty() || arquivo[0] == '-') continue;
          std::error_code erro;
          if (const auto absoluto = std::filesystem::absolute(arquivo, erro); !erro) arquivo = absoluto.string();
          QTimer::singleShot(0, &FrmPrincipal, [&FrmPrincipal, arquivo] { FrmPrincipal.AbrirDados(arquivo); });
          break;
        }
        resultado = aplicacao.exec();
      }
    } catch (const std::exception& erro) {
      // Only start-up can get here; the loop's own errors are handled by the application.
      TAplicacao::MostrarErro(erro.what());
      resultado = 1;
    }
    DefinirMensagens(nullptr);
  }
  FinalizarModulos();
  return resultado;
}
