// Round trip of Execute("invisible(NULL)") through the connector, against Rserve's voidEval of
// the same text over QAP1, and against a bare socket-pair ping-pong of the same message sizes
// between two processes (the floor). Each round runs all three, in a rotating order.
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Medidas.h"
#include "Pares.h"
#include "Protocolo.h"
#include "RCom.h"
#include "uDefOndrix.h"

namespace {
const std::string Comando = "invisible(NULL)";

struct TSerie {
  std::string Nome;
  std::function<void()> Chamada;
  std::vector<double> Medianas, P99s, Totais;
};

void Rodada(TSerie& serie, int chamadas) {
  std::vector<double> tempos(static_cast<size_t>(chamadas));
  const auto comeco = Relogio::now();
  for (auto& t : tempos) {
    const auto inicio = Relogio::now();
    serie.Chamada();
    t = SegundosDesde(inicio);
  }
  serie.Totais.push_back(SegundosDesde(comeco));
  serie.Medianas.push_back(Mediana(tempos));
  serie.P99s.push_back(Quantil(tempos, 0.99));
}
}  // namespace

int main(int argc, char** argv) try {
  TOpcoes opcoes = LerOpcoes(argc, argv);
  if (opcoes.Chamadas == 0) opcoes.Chamadas = 20000;
  TPastaTemporaria pasta("ondrix-bench-ida-volta");
  InicializarPastas(pasta.Caminho() + "ondrix");

  TRConnector conector;
  TServidorRserve rserve(pasta.Caminho());
  TClienteQapMinimo cliente(rserve.Porta());
  // Our wire's frames for this command: the request and its bare "done" answer.
  const size_t pedido = protocolo::Codificar({protocolo::TTipo::Avaliar, 0, Comando}).size();
  const size_t resposta = protocolo::Codificar({protocolo::TTipo::Resultado, 0, {}}).size();
  TPingPong piso(pedido, resposta);

  std::vector<TSerie> series(3);
  series[0].Nome = "Execute";
  series[0].Chamada = [&] { conector.Execute(Comando); };
  series[1].Nome = "Rserve voidEval (QAP1, 127.0.0.1)";
  series[1].Chamada = [&] { cliente.VoidEval(Comando); };
  series[2].Nome = "socket pair, ping-pong";
  series[2].Chamada = [&] { piso.Ida(); };

  for (auto& s : series)  // warm-up, discarded
    for (int i = 0; i < 2000; ++i) s.Chamada();

  for (int rodada = 0; rodada < opcoes.Rodadas; ++rodada) {
    std::fprintf(stderr, "ida e volta: rodada %d/%d\n", rodada + 1, opcoes.Rodadas);
    for (size_t k = 0; k < series.size(); ++k) Rodada(series[(k + static_cast<size_t>(rodada)) % series.size()], opcoes.Chamadas);
  }

  const std::string figura = "Execute(\"invisible(NULL)\"), " + std::to_string(opcoes.Chamadas) + " chamadas" +
                             (opcoes.Rotulo.empty() ? "" : ", " + opcoes.Rotulo);
  for (size_t par = 1; par < series.size(); ++par) {
    TLinha linha;
    linha.Figura = figura;
    linha.Nosso = Mediana(series[0].Medianas);
    linha.NossoP99 = Mediana(series[0].P99s);
    linha.Par = series[par].Nome;
    linha.DoPar = Mediana(series[par].Medianas);
    linha.DoParP99 = Mediana(series[par].P99s);
    linha.Razao = RazaoPorRodada(series[0].Medianas, series[par].Medianas);
    linha.Meta = par == 1 ? "<=1.0" : "<=1.6";
    char nota[160];
    std::snprintf(nota, sizeof nota, "total %.3f s contra %.3f s; razão dos p99 %.2f", Mediana(series[0].Totais),
                  Mediana(series[par].Totais), RazaoPorRodada(series[0].P99s, series[par].P99s));
    linha.Nota = nota;
    Emitir(linha);
  }
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_ida_volta: %s\n", e.what());
  return 1;
}
