// The results view in its window, against the output panel it replaced (bench/par/SaidaR), in
// alternating rounds:
//   - a 50 MB output flood printed by R through the session, as one run: the lateness of a 10 ms
//     timer on the main thread while it streams (p99, aim 50 ms), and the time from the run's
//     start until all of it is shown (aim: at most 1.1 times the old panel's, which kept no
//     store);
//   - opening a stored session of 200 runs with 100 plots: from making the store and the view
//     to the first paint of the newest block, beside the first paint of an empty view.
// A free argument "enxurrada" or "sessao" runs only that part.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QScrollArea>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ArmazemResultados.h"
#include "BlocoResultado.h"
#include "GeradorSessao.h"
#include "Medidas.h"
#include "RCom.h"
#include "RegistroResultados.h"
#include "SaidaR.h"
#include "SessaoR.h"
#include "VistaResultados.h"
#include "uDefOndrix.h"

namespace {
constexpr int IntervaloRelogio = 10;  // ms
// 50 000 lines of 1000 bytes, as a script printing a long table would.
const char* const ScriptEnxurrada =
    "local({ linha <- strrep('x', 993); for (i in 1:50000) cat(sprintf('%06d', i), linha, '\\n', sep = '') })";

struct TEnxurrada {
  double segundos = 0;
  std::vector<double> atrasos;  // the timer's lateness, in seconds
};

// R prints the flood through `sessao` as one run; the timer measures the main thread meanwhile.
TEnxurrada Enxurrada(TSessaoR& sessao, const std::function<void()>& terminar) {
  TEnxurrada medida;
  QElapsedTimer desde;
  qint64 anterior = -1;
  QTimer relogio;
  relogio.setTimerType(Qt::PreciseTimer);
  relogio.setInterval(IntervaloRelogio);
  QObject::connect(&relogio, &QTimer::timeout, [&] {
    const qint64 agora = desde.nsecsElapsed();
    if (anterior >= 0) medida.atrasos.push_back(std::max<double>(0, (agora - anterior) / 1e9 - IntervaloRelogio / 1e3));
    anterior = agora;
  });
  const auto inicio = Relogio::now();
  desde.start();
  relogio.start();
  const auto fim = sessao.Executar("Enxurrada", [] { ConectorR->Execute(ScriptEnxurrada); });
  relogio.stop();
  if (!fim || fim->erro) throw std::runtime_error("a enxurrada falhou no R");
  terminar();
  medida.segundos = SegundosDesde(inicio);
  return medida;
}

// Until `pronto` holds, the event loop turning; false after `segundos`.
bool Aguardar(const std::function<bool()>& pronto, double segundos) {
  const auto inicio = Relogio::now();
  while (!pronto()) {
    if (SegundosDesde(inicio) > segundos) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// The moment of the first paint of a widget.
class TPrimeiraPintura : public QObject {
 public:
  bool pintado = false;
  Relogio::time_point quando;

 protected:
  bool eventFilter(QObject* objeto, QEvent* evento) override {
    if (evento->type() == QEvent::Paint && !pintado) {
      pintado = true;
      quando = Relogio::now();
    }
    return QObject::eventFilter(objeto, evento);
  }
};

// From making the store and the view on `raiz` to the first paint of the newest block (of the
// area the blocks sit on when there is none).
double Abrir(const QString& raiz, int blocosEsperados) {
  const auto inicio = Relogio::now();
  TArmazemResultados armazem(raiz);
  TVistaResultados vista(armazem);
  vista.resize(900, 600);
  armazem.Iniciar();
  if (armazem.Quantidade() != blocosEsperados)
    throw std::runtime_error("a sessão aberta tem " + std::to_string(armazem.Quantidade()) + " blocos");
  TPrimeiraPintura pintura;
  // The area the blocks sit on covers the viewport: its paint is the empty view's.
  QWidget* alvo = vista.Ultimo() ? static_cast<QWidget*>(vista.Ultimo()) : vista.Rolagem->widget();
  alvo->installEventFilter(&pintura);
  vista.show();
  if (!Aguardar([&] { return pintura.pintado; }, 60)) throw std::runtime_error("a vista não foi pintada");
  return std::chrono::duration<double>(pintura.quando - inicio).count();
}
}  // namespace

int main(int argc, char** argv) try {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const TOpcoes opcoes = LerOpcoes(argc, argv);
  TPastaTemporaria pasta("ondrix-bench-vista-");
  const QString raiz = QString::fromStdString(pasta.Caminho()) + QStringLiteral("resultados/");

  auto Parte = [&](const char* nome) {
    return opcoes.Livres.empty() || std::find(opcoes.Livres.begin(), opcoes.Livres.end(), nome) != opcoes.Livres.end();
  };
  std::vector<double> tempoNosso, tempoPar, atrasosNosso, atrasosPar;
  InicializarPastas(pasta.Caminho() + "ondrix");
  TSessaoR sessao;
  auto Nosso = [&] {
    TArmazemResultados armazem(raiz);
    TVistaResultados vista(armazem);
    vista.resize(900, 400);
    vista.show();
    TRegistroResultados registro(sessao, armazem);
    armazem.Iniciar();
    const TEnxurrada m = Enxurrada(sessao, [&] { vista.Descarregar(); });
    if (!vista.Ultimo() || vista.Ultimo()->Saida()->Descartados() == 0) throw std::runtime_error("a vista não mostrou a enxurrada");
    tempoNosso.push_back(m.segundos);
    atrasosNosso.insert(atrasosNosso.end(), m.atrasos.begin(), m.atrasos.end());
  };
  auto Par = [&] {
    // As the window wired it: the run's line, R's output, shown at the end.
    TSaidaR saida;
    saida.resize(900, 400);
    saida.show();
    const auto ligacoes = {
        QObject::connect(&sessao, &TSessaoR::SaidaChegou, &saida, &TSaidaR::Acrescentar),
        QObject::connect(&sessao, &TSessaoR::ExecucaoIniciada, &saida,
                         [&](const std::string& nome) { saida.IniciarExecucao(nome); })};
    const TEnxurrada m = Enxurrada(sessao, [&] { saida.Descarregar(); });
    for (const auto& l : ligacoes) QObject::disconnect(l);
    if (!saida.Descartou()) throw std::runtime_error("o painel antigo não mostrou a enxurrada");
    tempoPar.push_back(m.segundos);
    atrasosPar.insert(atrasosPar.end(), m.atrasos.begin(), m.atrasos.end());
  };
  if (Parte("enxurrada")) {
  sessao.Conectar([] { return std::make_unique<TRConnector>(); });
  if (!sessao.Conector() || sessao.Conector()->GetErrorCode() != 0) throw std::runtime_error("o R não iniciou");
  Nosso();  // warm
  Par();
  tempoNosso.clear(), tempoPar.clear(), atrasosNosso.clear(), atrasosPar.clear();
  for (int rodada = 0; rodada < opcoes.Rodadas; ++rodada) {
    std::fprintf(stderr, "vista: enxurrada %d/%d\n", rodada + 1, opcoes.Rodadas);
    if (rodada % 2 == 0) {
      Nosso();
      Par();
    } else {
      Par();
      Nosso();
    }
  }
  const double p99Nosso = Quantil(atrasosNosso, 0.99), p99Par = Quantil(atrasosPar, 0.99);
  TLinha latencia;
  latencia.Figura = "resultados na janela: 50 MB de saída, atraso do laço de eventos (p99)" + opcoes.Rotulo;
  latencia.Nosso = Mediana(atrasosNosso);
  latencia.NossoP99 = p99Nosso;
  latencia.Par = "painel \"Saída do R\" de antes";
  latencia.DoPar = Mediana(atrasosPar);
  latencia.DoParP99 = p99Par;
  latencia.Razao = p99Nosso / 0.050;
  latencia.Meta = "<=1";
  latencia.Nota = "razão: p99 do nosso / 50 ms; relógio de 10 ms";
  Emitir(latencia);
  TLinha tempo = LinhaPareada("resultados na janela: 50 MB de saída até tudo mostrado" + opcoes.Rotulo, tempoNosso,
                             "painel \"Saída do R\" de antes", tempoPar);
  tempo.Meta = "<=1.1";
  tempo.Nota = "o nosso grava tudo no disco também";
  Emitir(tempo);
  sessao.Liberar(false);
  }
  if (!Parte("sessao")) return 0;

  // A stored session of 200 runs and 100 plots, opened as the next program session opens it.
  TPastaTemporaria guardada("ondrix-bench-vista-sessao-");
  const QString raizGuardada = QString::fromStdString(guardada.Caminho()) + QStringLiteral("resultados/");
  GerarSessaoGuardada(raizGuardada);
  TPastaTemporaria vazia("ondrix-bench-vista-vazia-");
  const QString raizVazia = QString::fromStdString(vazia.Caminho()) + QStringLiteral("resultados/");
  std::vector<double> abrir, vazio;
  Abrir(raizGuardada, 200);  // warm: the file system's cache, the fonts
  Abrir(raizVazia, 0);
  for (int rodada = 0; rodada < opcoes.Rodadas; ++rodada) {
    std::fprintf(stderr, "vista: sessão guardada %d/%d\n", rodada + 1, opcoes.Rodadas);
    if (rodada % 2 == 0) {
      abrir.push_back(Abrir(raizGuardada, 200));
      vazio.push_back(Abrir(raizVazia, 0));
    } else {
      vazio.push_back(Abrir(raizVazia, 0));
      abrir.push_back(Abrir(raizGuardada, 200));
    }
  }
  TLinha guardadaLinha = LinhaPareada("resultados: sessão de 200 execuções e 100 gráficos até a vista mostrada" + opcoes.Rotulo, abrir,
                                     "primeira pintura da vista vazia", vazio);
  guardadaLinha.Nota = "lê a sessão; faz os últimos " + std::to_string(TVistaResultados::Lote) + " blocos";
  Emitir(guardadaLinha);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_vista: %s\n", e.what());
  return 1;
}
