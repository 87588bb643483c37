// The program as its entry procedure starts it (modules, web engine set-up, application
// object, message boxes, main window), for a program folder given on the command line, with
// marks the program itself does not print:
//   bench_janela inicio <pasta>   prints "MOSTRADA <s to build the window>" at the window's
//                                 first paint, then quits;
//   bench_janela memoria <pasta>  shows the window (its spare R up, as in the program), then
//                                 the first entry's page, then connects, printing
//                                 "MEM <moment> <process> <Rss> <Pss>" lines (bytes, from
//                                 smaps_rollup) on the way: moments "mostrada", "pagina",
//                                 "conectado"; processes "programa", "host", "webengine" (the
//                                 engine's helper processes, summed).
// Like the program, it does not link the web view: the engine comes with the first page.
#include <unistd.h>

#include <QAction>
#include <QEvent>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <fstream>
#include <exception>
#include <functional>
#include <string>

#include "AmbienteWeb.h"
#include "Aplicacao.h"
#include "CaixasMensagem.h"
#include "EsperaQt.h"
#include "Medidas.h"
#include "Mensagens.h"
#include "Modulos.h"
#include "RCom.h"
#include "ReservaR.h"
#include "STATCONNECTORSRVLib_TLB.h"
#include "uDefOndrix.h"
#include "uFrmDica.h"
#include "uFrmPrincipal.h"
#include "uImpParse.h"

namespace {
class TObservadorPintura : public QObject {
 public:
  bool Pintada = false;
  std::function<void()> AoPintar;

 protected:
  bool eventFilter(QObject* objeto, QEvent* evento) override {
    if (evento->type() == QEvent::Paint && !Pintada) {
      Pintada = true;
      if (AoPintar) AoPintar();
    }
    return QObject::eventFilter(objeto, evento);
  }
};

struct TSmaps {
  long long Rss = 0, Pss = 0;
};

// Rss and Pss of a process, in bytes.
TSmaps LerSmaps(pid_t pid) {
  std::ifstream arquivo("/proc/" + (pid ? std::to_string(pid) : std::string("self")) + "/smaps_rollup");
  TSmaps m;
  std::string cabecalho;
  std::getline(arquivo, cabecalho);  // the range and "[rollup]"
  for (std::string nome; arquivo >> nome;) {
    long long kb = 0;
    if (!(arquivo >> kb)) break;
    if (nome == "Rss:") m.Rss = kb * 1024;
    if (nome == "Pss:") m.Pss = kb * 1024;
    arquivo.ignore(64, '\n');
  }
  return m;
}

// This process, its R host and the web engine's helpers (summed).
void Memoria(const char* momento) {
  const TSmaps programa = LerSmaps(0);
  std::printf("MEM %s programa %lld %lld\n", momento, programa.Rss, programa.Pss);
  TSmaps web;
  for (const auto& p : Descendentes(getpid())) {
    const TSmaps m = LerSmaps(p.Pid);
    if (p.Nome == "ondrix-rhost") {
      std::printf("MEM %s host %lld %lld\n", momento, m.Rss, m.Pss);
    } else if (p.Nome.rfind("QtWebEngine", 0) == 0) {
      web.Rss += m.Rss;
      web.Pss += m.Pss;
    }
  }
  std::printf("MEM %s webengine %lld %lld\n", momento, web.Rss, web.Pss);
  std::fflush(stdout);
}

class TCarga : public QObject {
  Q_OBJECT
 public:
  bool Terminada = false;
 public slots:
  void Terminou(bool) { Terminada = true; }
};

int Inicio(TFrmPrincipal& janela, TAplicacao& aplicacao, double segundosCriacao) {
  TObservadorPintura observador;
  observador.AoPintar = [&] {
    std::printf("MOSTRADA %.9f\n", segundosCriacao);
    std::fflush(stdout);
    QTimer::singleShot(0, &aplicacao, &QCoreApplication::quit);
  };
  janela.installEventFilter(&observador);
  janela.show();
  QTimer::singleShot(60000, &aplicacao, [] {
    std::fprintf(stderr, "bench_janela: a janela não foi pintada em 60 s\n");
    std::_Exit(3);
  });
  return aplicacao.exec();
}

int MedirMemoria(TFrmPrincipal& janela) {
  TObservadorPintura observador;
  janela.installEventFilter(&observador);
  // As the program: a spare R is started once the window is up, and Conectar adopts it.
  janela.FabricaReserva = [] { return CriarServidorR(); };
  janela.show();
  if (!Aguardar([&] { return observador.Pintada; }, 60)) throw std::runtime_error("a janela não foi pintada");
  const bool comReserva = janela.ManterReserva1->isChecked();
  if (comReserva && !Aguardar([&] { return janela.Reserva() && janela.Reserva()->Pronta(); }, 60))
    throw std::runtime_error("o R de reserva não ficou pronto em 60 s");
  Aguardar([] { return false; }, 0.5);
  Memoria("mostrada");

  TSecao* secao = nullptr;
  TLink* link = nullptr;
  if (!janela.Atalhos->Secoes.Obter(0, secao) || !secao->ObterLink(0, link))
    throw std::runtime_error("catálogo vazio");
  QToolButton* botao = janela.BotaoDoLink(link->Id);
  if (!botao) throw std::runtime_error("sem botão para a primeira entrada");
  janela.BotaoClick(botao);
  QWidget* vista = FrmDica ? FrmDica->findChild<QWidget*>("Dica") : nullptr;
  if (!vista) throw std::runtime_error("a página da primeira entrada não foi criada");
  TCarga carga;
  QObject::connect(vista, SIGNAL(loadFinished(bool)), &carga, SLOT(Terminou(bool)));
  if (!Aguardar([&] { return carga.Terminada; }, 60)) throw std::runtime_error("a página não carregou em 60 s");
  Aguardar([] { return false; }, 1.0);  // first paint of the page
  Memoria("pagina");

  janela.BtnConectarClick();
  if (!ConectorR) throw std::runtime_error("Conectar não criou o conector");
  if (comReserva && janela.Reserva()->Tomadas() == 0) throw std::runtime_error("Conectar não adotou o R de reserva");
  Aguardar([] { return false; }, 0.5);  // let the status bar repaint
  Memoria("conectado");
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "uso: %s inicio|memoria <pasta do programa>\n", argv[0]);
    return 2;
  }
  const std::string modo = argv[1];
  std::string pasta = argv[2];
  if (pasta.back() != '/') pasta += '/';

  PrepararAmbienteWebEngine();
  InicializarModulos();
  InicializarPastas(pasta + "ondrix");  // stand in for a program in that folder
  int resultado = 0;
  {
    int argcQt = 1;
    TAplicacao aplicacao(argcQt, argv);
    TCaixasMensagem caixas;
    DefinirMensagens(&caixas);
    try {
      const auto inicio = Relogio::now();
      TFrmPrincipal janela;
      const double criacao = SegundosDesde(inicio);
      resultado = modo == "inicio" ? Inicio(janela, aplicacao, criacao) : MedirMemoria(janela);
    } catch (const std::exception& erro) {
      std::fprintf(stderr, "bench_janela: %s\n", erro.what());
      resultado = 1;
    }
    DefinirMensagens(nullptr);
  }
  FinalizarModulos();
  return resultado;
}

#include "bench_janela.moc"
