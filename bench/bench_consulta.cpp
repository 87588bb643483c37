// A data view's page read through Consultar from a data frame of 1e6 rows: the whole query
// against the same R work answered by a single string (R's own cost, the floor), for a page of
// plain strings and for a formatted page of a mixed data frame. Pages move through the frame.
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "Medidas.h"
#include "RCom.h"
#include "uDefOndrix.h"

namespace {

struct TSerie {
  std::string Nome;
  std::function<std::string(long inicio)> Codigo;  // the R text of the page at row `inicio`
  std::vector<double> Medianas, P99s;
};

constexpr long Linhas = 1000000;

void Rodada(TRConnector& c, TSerie& s, int chamadas, long& inicio, long pagina, size_t& elementos) {
  std::vector<double> tempos(static_cast<size_t>(chamadas));
  for (auto& t : tempos) {
    inicio = (inicio + 7919 * pagina) % (Linhas - pagina);
    const std::string codigo = s.Codigo(inicio + 1);
    const auto comeco = Relogio::now();
    elementos = c.Consultar(codigo).size();
    t = SegundosDesde(comeco);
  }
  s.Medianas.push_back(Mediana(tempos));
  s.P99s.push_back(Quantil(tempos, 0.99));
}

}  // namespace

int main(int argc, char** argv) try {
  TOpcoes opcoes = LerOpcoes(argc, argv);
  if (opcoes.Chamadas == 0) opcoes.Chamadas = 200;
  TPastaTemporaria pasta("ondrix-bench-consulta");
  InicializarPastas(pasta.Caminho() + "ondrix");
  TRConnector c;
  c.Execute(
      "set.seed(1); n <- 1e6; d <- data.frame(x = rnorm(n), i = sample.int(1000L, n, TRUE), "
      "s = sprintf('item %07d ação', seq_len(n)), f = factor(sample(c('baixo', 'médio', 'alto'), n, TRUE)), "
      "l = sample(c(TRUE, FALSE, NA), n, TRUE)); s <- d$s");

  auto textos = [](long i, long n) { return "s[" + std::to_string(i) + ":" + std::to_string(i + n - 1) + "]"; };
  auto formatada = [](long i, long n) {
    return "unlist(lapply(d[" + std::to_string(i) + ":" + std::to_string(i + n - 1) +
           ", ], format), use.names = FALSE)";
  };
  const struct {
    std::string figura;
    long pagina;
    std::function<std::string(long, long)> expressao;
    const char* meta;
  } figuras[] = {
      // R's own work here is a copy: the figure is the wire's cost per element.
      {"Consultar, 5000 textos de um vetor de 1e6", 5000, textos, "-"},
      {"Consultar, página formatada de 2000 linhas x 5 colunas", 2000, formatada, "<=1.6"},
  };
  for (const auto& f : figuras) {
    TSerie nossa{"Consultar", [&](long i) { return f.expressao(i, f.pagina); }, {}, {}};
    TSerie piso{"o mesmo valor em R, devolvendo um texto só",
                [&](long i) { return "{ v <- " + f.expressao(i, f.pagina) + "; 'x' }"; }, {}, {}};
    long inicio = 0;
    size_t elementos = 0, um = 0;
    for (int i = 0; i < 20; ++i) {  // warm-up
      c.Consultar(nossa.Codigo(1 + i));
      c.Consultar(piso.Codigo(1 + i));
    }
    for (int r = 0; r < opcoes.Rodadas; ++r) {
      std::fprintf(stderr, "consulta: %s, rodada %d/%d\n", f.figura.c_str(), r + 1, opcoes.Rodadas);
      Rodada(c, nossa, opcoes.Chamadas, inicio, f.pagina, elementos);
      Rodada(c, piso, opcoes.Chamadas, inicio, f.pagina, um);
    }
    TLinha linha;
    linha.Figura = f.figura + (opcoes.Rotulo.empty() ? "" : ", " + opcoes.Rotulo);
    linha.Nosso = Mediana(nossa.Medianas);
    linha.NossoP99 = Mediana(nossa.P99s);
    linha.Par = piso.Nome;
    linha.DoPar = Mediana(piso.Medianas);
    linha.DoParP99 = Mediana(piso.P99s);
    linha.Razao = RazaoPorRodada(nossa.Medianas, piso.Medianas);
    linha.Meta = f.meta;
    char nota[120];
    std::snprintf(nota, sizeof nota, "%zu elementos por consulta; %.0f ns por elemento além do R", elementos,
                  (linha.Nosso - linha.DoPar) / static_cast<double>(elementos) * 1e9);
    linha.Nota = nota;
    Emitir(linha);
  }
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_consulta: %s\n", e.what());
  return 1;
}
