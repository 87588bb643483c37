// A native plug-in's run through ExecutarLink with its output captured for the panel, against
// the same run with no capture (no receiver; what it writes goes to /dev/null), in alternating
// rounds: an entry that writes nothing (the capture's fixed cost: pipes, a reader thread) and
// one that writes 8 MiB to standard output.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "CapturaSaida.h"
#include "Medidas.h"
#include "uDefOndrix.h"
#include "uImpParse.h"

namespace {
size_t recebidos = 0;

double Rodar(const TLink& link, bool capturar) {
  DefinirReceptorSaidaPlugins(capturar ? TReceptorSaida([](TCanalSaida, std::string_view t) { recebidos += t.size(); })
                                       : TReceptorSaida());
  const auto inicio = Relogio::now();
  ExecutarLink(link);
  return SegundosDesde(inicio);
}
}  // namespace

int main(int argc, char** argv) try {
  TOpcoes opcoes = LerOpcoes(argc, argv);
  if (argc == 1) opcoes.Rodadas = 31;
  TPastaTemporaria pasta("ondrix-bench-plugin");
  InicializarPastas(pasta.Caminho() + "ondrix");
  InicializarCatalogo();
  // The uncaptured runs write to /dev/null, as a program started from a desktop would.
  const int nulo = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int original = ::dup(1);
  ::dup2(nulo, 1);

  TLink link;
  link.EhDll = true;
  link.Pasta = PastaDoExecutavel();
  link.Arquivo = "bench_plugin_escreve.so";
  struct TFigura {
    const char* nome;
    int32_t indice;
    std::vector<double> nosso, par;
  };
  TFigura figuras[] = {{"plug-in nativo que não escreve: execução", 0, {}, {}},
                       {"plug-in nativo que escreve 8 MiB: execução", 1, {}, {}}};
  for (auto& f : figuras) {
    link.IndiceDll = f.indice;
    Rodar(link, true);  // warm
    Rodar(link, false);
    for (int rodada = 0; rodada < opcoes.Rodadas; ++rodada) {
      if (rodada % 2 == 0) {
        f.nosso.push_back(Rodar(link, true));
        f.par.push_back(Rodar(link, false));
      } else {
        f.par.push_back(Rodar(link, false));
        f.nosso.push_back(Rodar(link, true));
      }
    }
  }
  DefinirReceptorSaidaPlugins(nullptr);
  ::dup2(original, 1);
  FinalizarCatalogo();

  for (const auto& f : figuras) {
    TLinha linha = LinhaPareada(std::string(f.nome) + opcoes.Rotulo, f.nosso,
                                "a mesma sem captura (saída em /dev/null)", f.par);
    linha.Nota = f.indice == 0 ? "custo fixo da captura por execução" : "tubo, leitor e receptor por 8 MiB";
    Emitir(linha);
  }
  return recebidos > 0 ? 0 : 1;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_plugin: %s\n", e.what());
  return 1;
}
