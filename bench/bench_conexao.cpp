// A connector from construction to ready (R host started, R up, first setwd answered) against
// R's own start, `R --vanilla --slave -e 'invisible(0)'`, in alternating rounds.
#include <cstdio>
#include <exception>
#include <memory>

#include "Medidas.h"
#include "RCom.h"
#include "uDefOndrix.h"

namespace {
double Conectar() {
  const auto inicio = Relogio::now();
  auto conector = std::make_unique<TRConnector>();
  const double segundos = SegundosDesde(inicio);
  conector.reset();  // graphics.off() and closing R are not part of the start
  return segundos;
}

double IniciarR() {
  const auto inicio = Relogio::now();
  Rodar({"R", "--vanilla", "--slave", "-e", "invisible(0)"});
  return SegundosDesde(inicio);
}
}  // namespace

int main(int argc, char** argv) try {
  TOpcoes opcoes = LerOpcoes(argc, argv);
  if (argc == 1) opcoes.Rodadas = 15;
  TPastaTemporaria pasta("ondrix-bench-conexao");
  InicializarPastas(pasta.Caminho() + "ondrix");

  Conectar();  // warm: libraries and R's base package in the page cache for both
  IniciarR();
  std::vector<double> nosso, par;
  for (int rodada = 0; rodada < opcoes.Rodadas; ++rodada) {
    std::fprintf(stderr, "conexao: rodada %d/%d\n", rodada + 1, opcoes.Rodadas);
    if (rodada % 2 == 0) {
      nosso.push_back(Conectar());
      par.push_back(IniciarR());
    } else {
      par.push_back(IniciarR());
      nosso.push_back(Conectar());
    }
  }
  TLinha linha;
  linha.Figura = "conector: construção até pronto";
  linha.Nosso = Mediana(nosso);
  linha.NossoP99 = -1;
  linha.Par = "R --vanilla --slave -e 'invisible(0)'";
  linha.DoPar = Mediana(par);
  linha.Razao = RazaoPorRodada(nosso, par);
  linha.Meta = "<=1.05";
  Emitir(linha);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_conexao: %s\n", e.what());
  return 1;
}
