// Plot capture: a script drawing 20 base-graphics plots of 2000 points and 5 grid pages, sourced
// through the connector as a run, with capture on (R's windows and the results) against the
// same run with capture off (R's windows only), alternating in one R. The run's time is until
// its last command returns; the renders finish after it, and the time until the last page's
// files are reported is shown beside it.
#include <poll.h>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "Medidas.h"
#include "RCom.h"
#include "uDefOndrix.h"

namespace {

const char* const Script = R"(set.seed(1)
for (i in 1:20) plot(rnorm(2000), rnorm(2000), main = paste("base", i))
for (i in 1:5) {
  grid::grid.newpage()
  grid::pushViewport(grid::plotViewport(c(4, 4, 2, 2)))
  grid::pushViewport(grid::dataViewport(1:100, cumsum(rnorm(100))))
  grid::grid.rect(); grid::grid.xaxis(); grid::grid.yaxis()
  grid::grid.points(1:100, cumsum(rnorm(100)), size = grid::unit(2, "mm"))
  grid::grid.text(paste("grid", i), y = grid::unit(1, "npc") + grid::unit(1, "lines"))
}
)";

constexpr int Paginas = 25;

}  // namespace

int main(int argc, char** argv) try {
  TOpcoes opcoes = LerOpcoes(argc, argv);
  TPastaTemporaria pasta("ondrix-bench-graficos");
  InicializarPastas(pasta.Caminho() + "ondrix");
  GravarArquivo(pasta.Caminho() + "graficos.R", Script);

  TRConnector conector;
  IControleServidor* controle = conector.Controle();
  if (!controle) throw std::runtime_error("servidor sem controles");
  int recebidas = 0, falhas = 0;
  controle->SetPlotListener([&](const TGraficoCapturado& g) {
    ++recebidas;
    if (!g.erro.empty()) ++falhas;
  });
  conector.SetWorkDir(pasta.Caminho());
  int run = 0;
  // One run; the seconds until it returned and, capturing, until its last page was reported.
  auto rodar = [&](bool capturar, double& ateUltima) {
    const std::string destino = pasta.Caminho() + "run" + std::to_string(++run);
    recebidas = 0;
    const auto inicio = Relogio::now();
    controle->BeginPlotCapture(capturar ? TModoGraficos::JanelasEResultados : TModoGraficos::SomenteJanelas,
                               capturar ? destino : std::string());
    conector.SourceFile("graficos.R");
    controle->EndPlotCapture();
    const double duracao = SegundosDesde(inicio);
    while (capturar && recebidas < Paginas) {
      pollfd p{controle->ChannelDescriptor(), POLLIN, 0};
      poll(&p, 1, 50);
      controle->ProcessPending();
      if (SegundosDesde(inicio) > 120) throw std::runtime_error("páginas não chegaram");
    }
    ateUltima = SegundosDesde(inicio);
    conector.Execute("graphics.off()");
    return duracao;
  };
  double ignorado = 0;
  rodar(true, ignorado);  // warm-up: fonts, the cairo module, the script's first parse
  rodar(false, ignorado);
  std::vector<double> com, sem, ultimas;
  for (int r = 0; r < opcoes.Rodadas; ++r) {
    std::fprintf(stderr, "graficos: rodada %d/%d\n", r + 1, opcoes.Rodadas);
    double ultima = 0;
    if (r % 2 == 0) {
      com.push_back(rodar(true, ultima));
      sem.push_back(rodar(false, ignorado));
    } else {
      sem.push_back(rodar(false, ignorado));
      com.push_back(rodar(true, ultima));
    }
    ultimas.push_back(ultima);
  }
  if (falhas > 0) throw std::runtime_error(std::to_string(falhas) + " páginas falharam");
  TLinha linha = LinhaPareada("Run com 20 gráficos base e 5 páginas grid, captura ligada" + opcoes.Rotulo, com,
                             "o mesmo run sem captura (só janelas)", sem);
  linha.Meta = "<=1.15";
  char nota[128];
  std::snprintf(nota, sizeof nota, "última das 25 páginas (PNG, SVG, PDF) pronta em %.2f s", Mediana(ultimas));
  linha.Nota = nota;
  Emitir(linha);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_graficos: %s\n", e.what());
  return 1;
}
