// The program as its entry procedure starts it (modules, web engine set-up, application
// object, message boxes, main window), for a program folder given on the command line, with
// marks the program itself does not print:
//   bench_janela inicio <pasta>   prints "MOSTRADA <s to build the window>" at the window's
//                                 first paint, then quits;
//   bench_janela memoria <pasta>  connects, then shows the first entry's page, printing
//                                 "MEM <moment> <process> <VmHWM> <VmRSS>" lines on the way.
#include <unistd.h>

#include <QEvent>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineView>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>

#include "AmbienteWeb.h"
#include "Aplicacao.h"
#include "CaixasMensagem.h"
#include "Medidas.h"
#include "Mensagens.h"
#include "Modulos.h"
#include "RCom.h"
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

// Runs the event loop until `pronto` holds or `segundos` pass; false on timeout.
bool Aguardar(const std::function<bool()>& pronto, double segundos) {
  const auto inicio = Relogio::now();
  while (!pronto()) {
    if (SegundosDesde(inicio) > segundos) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!pronto()) usleep(1000);
  }
  return true;
}

void Memoria(const char* momento, const char* processo, pid_t pid) {
  const TMemoria m = LerMemoria(pid);
  std::printf("MEM %s %s %lld %lld\n", momento, processo, static_cast<long long>(m.Pico),
              static_cast<long long>(m.Residente));
}

// The program's R host and the web engine's helpers, summed per kind.
void MemoriaDosFilhos(const char* momento) {
  long long picoWeb = 0, rssWeb = 0;
  int web = 0;
  for (const auto& p : Descendentes(getpid())) {
    if (p.Nome == "ondrix-rhost") {
      Memoria(momento, "host", p.Pid);
    } else if (p.Nome.rfind("QtWebEngine", 0) == 0) {
      const TMemoria m = LerMemoria(p.Pid);
      picoWeb += m.Pico;
      rssWeb += m.Residente;
      ++web;
    }
  }
  if (web) std::printf("MEM %s webengine %lld %lld\n", momento, picoWeb, rssWeb);
}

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
  janela.show();
  if (!Aguardar([&] { return observador.Pintada; }, 60)) throw std::runtime_error("a janela não foi pintada");
  Memoria("mostrada", "programa", 0);

  janela.BtnConectarClick();
  if (!ConectorR) throw std::runtime_error("Conectar não criou o conector");
  Aguardar([] { return false; }, 0.3);  // let the status bar repaint
  Memoria("conectado", "programa", 0);
  MemoriaDosFilhos("conectado");

  TSecao* secao = nullptr;
  TLink* link = nullptr;
  if (!janela.Atalhos->Secoes.Obter(0, secao) || !secao->ObterLink(0, link))
    throw std::runtime_error("catálogo vazio");
  QToolButton* botao = janela.BotaoDoLink(link->Id);
  if (!botao) throw std::runtime_error("sem botão para a primeira entrada");
  bool carregada = false;
  janela.BotaoClick(botao);
  if (!FrmDica || !FrmDica->Dica()) throw std::runtime_error("a página da primeira entrada não foi criada");
  QObject::connect(FrmDica->Dica(), &QWebEngineView::loadFinished, [&](bool) { carregada = true; });
  if (!Aguardar([&] { return carregada; }, 60)) throw std::runtime_error("a página não carregou em 60 s");
  Aguardar([] { return false; }, 1.0);  // first paint of the page
  Memoria("pagina", "programa", 0);
  MemoriaDosFilhos("pagina");
  std::fflush(stdout);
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
