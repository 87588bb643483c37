// TAtalhos::Carregar of 10, 100 and 1000 generated packages against extracting the same
// packages with `unzip -o -j -qq`, one process per package, in the same rounds.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "GeradorPacotes.h"
#include "Medidas.h"
#include "uDefOndrix.h"
#include "uImpParse.h"

namespace fs = std::filesystem;

namespace {
struct TConjunto {
  int Quantidade = 0;
  std::unique_ptr<TPastaTemporaria> Raiz;
  std::vector<std::string> Pacotes;
  std::vector<double> Nosso, Par;
};

size_t ContarEntradas(const TAtalhos& atalhos) {
  size_t n = 0;
  for (const auto& secao : atalhos.Secoes.Itens) n += secao->Itens.size();
  return n;
}

double CarregarNosso(const TConjunto& c) {
  InicializarPastas(c.Raiz->Caminho() + "ondrix");
  InicializarCatalogo();
  double segundos = 0;
  {
    TAtalhos atalhos;
    const auto inicio = Relogio::now();
    atalhos.Carregar();
    segundos = SegundosDesde(inicio);
    if (ContarEntradas(atalhos) != c.Pacotes.size())
      throw std::runtime_error("Carregar leu " + std::to_string(ContarEntradas(atalhos)) + " de " +
                               std::to_string(c.Pacotes.size()) + " pacotes");
  }
  FinalizarCatalogo();
  FinalizarPastas();
  return segundos;
}

double ExtrairComUnzip(const TConjunto& c) {
  const std::string plugins = c.Raiz->Caminho() + "plugins/";
  const std::string destino = c.Raiz->Caminho() + "unzip/";
  const auto inicio = Relogio::now();
  fs::create_directory(destino);
  int n = 0;
  for (const auto& pacote : c.Pacotes) {
    const std::string pasta = destino + std::to_string(++n) + "/";
    fs::create_directory(pasta);
    Rodar({"unzip", "-o", "-j", "-qq", plugins + pacote, "-d", pasta});
  }
  return SegundosDesde(inicio);
}
}  // namespace

int main(int argc, char** argv) try {
  const TOpcoes opcoes = LerOpcoes(argc, argv);
  std::vector<TConjunto> conjuntos;
  for (int quantidade : {10, 100, 1000}) {
    TConjunto c;
    c.Quantidade = quantidade;
    c.Raiz = std::make_unique<TPastaTemporaria>("ondrix-bench-catalogo");
    fs::create_directory(c.Raiz->Caminho() + "plugins");
    c.Pacotes = GerarPacotes(c.Raiz->Caminho() + "plugins/", quantidade);
    conjuntos.push_back(std::move(c));
  }
  // One untimed pass each: the extraction folders exist from then on, as in any later run
  // of the program, and the archives are in the page cache for both sides alike.
  for (auto& c : conjuntos) {
    CarregarNosso(c);
    ExtrairComUnzip(c);
  }
  for (int rodada = 0; rodada < opcoes.Rodadas; ++rodada) {
    std::fprintf(stderr, "catalogo: rodada %d/%d\n", rodada + 1, opcoes.Rodadas);
    for (auto& c : conjuntos) {
      // Alternate who goes first, so neither side always inherits the other's cache state.
      if (rodada % 2 == 0) {
        c.Nosso.push_back(CarregarNosso(c));
        c.Par.push_back(ExtrairComUnzip(c));
      } else {
        c.Par.push_back(ExtrairComUnzip(c));
        c.Nosso.push_back(CarregarNosso(c));
      }
    }
  }
  for (const auto& c : conjuntos) {
    TLinha linha;
    linha.Figura = "Carregar, " + std::to_string(c.Quantidade) + " pacotes";
    linha.Nosso = Mediana(c.Nosso);
    linha.Par = "unzip -o -j -qq, um a um";
    linha.DoPar = Mediana(c.Par);
    linha.Razao = RazaoPorRodada(c.Nosso, c.Par);
    linha.Meta = "<=0.25";
    Emitir(linha);
  }
  const TConjunto& cem = conjuntos[1];
  const TConjunto& mil = conjuntos[2];
  TLinha escala;
  escala.Figura = "Carregar, 1000 pacotes";
  escala.Nosso = Mediana(mil.Nosso);
  escala.Par = "Carregar, 100 pacotes";
  escala.DoPar = Mediana(cem.Nosso);
  escala.Razao = RazaoPorRodada(mil.Nosso, cem.Nosso);
  escala.Meta = "<=11";
  escala.Nota = "escala";
  Emitir(escala);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_catalogo: %s\n", e.what());
  return 1;
}
