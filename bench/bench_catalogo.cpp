// TAtalhos::Carregar of 10, 100, 1000 and 10 000 generated packages, in the same rounds as:
// - extracting the same packages with `unzip -o -j -qq`, one process per package (up to 1000);
// - the floor of writing the same files without inflating them: `cp -r` of the extracted tree
//   into a fresh folder, and `rm -rf` + `cp -r` when the old tree is there (as ours finds it);
// - a Python `zipfile` loop in one process, extracting flat as ours does;
// - ours again on a second start and on a reload, when nothing changed (nothing is inflated),
//   against the first load of the same folder;
// - the same with the previous extraction written to disk (`sync` before the timed step).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "GeradorPacotes.h"
#include "Medidas.h"
#include "uDefOndrix.h"
#include "uImpParse.h"

namespace fs = std::filesystem;

namespace {

// Flat extraction as the program does it: sorted without case, numbered folders, a member's
// old file unlinked first, folder names dropped.
const char* const ExtracaoPython = R"(import os, shutil, sys, zipfile
src, dst = sys.argv[1], sys.argv[2]
nomes = sorted((n for n in os.listdir(src) if n.lower().endswith('.zip')), key=lambda n: (n.upper(), n))
os.makedirs(dst, exist_ok=True)
for i, n in enumerate(nomes, 1):
    d = os.path.join(dst, str(i))
    os.makedirs(d, exist_ok=True)
    with zipfile.ZipFile(os.path.join(src, n)) as z:
        for info in z.infolist():
            b = info.filename.rsplit('/', 1)[-1]
            if b in ('', '.', '..'):
                continue
            p = os.path.join(d, b)
            try:
                os.unlink(p)
            except FileNotFoundError:
                pass
            with z.open(info) as f, open(p, 'wb') as o:
                shutil.copyfileobj(f, o)
)";

struct TConjunto {
  int Quantidade = 0;
  int Rodadas = 0;
  std::unique_ptr<TPastaTemporaria> Raiz;
  std::vector<std::string> Pacotes;
  std::map<std::string, std::vector<double>> Series;

  std::string Plugins() const { return Raiz->Caminho() + "plugins/"; }
  std::string Temp() const { return Plugins() + "Temp"; }
  std::string Referencia() const { return Raiz->Caminho() + "referencia"; }
  std::string Copia() const { return Raiz->Caminho() + "copia"; }
};

size_t ContarEntradas(const TAtalhos& atalhos) {
  size_t n = 0;
  for (const auto& secao : atalhos.Secoes.Itens) n += secao->Itens.size();
  return n;
}

void Conferir(const TConjunto& c, const TAtalhos& atalhos) {
  if (ContarEntradas(atalhos) != c.Pacotes.size())
    throw std::runtime_error("Carregar leu " + std::to_string(ContarEntradas(atalhos)) + " de " +
                             std::to_string(c.Pacotes.size()) + " pacotes");
}

// A start of the program: folders, catalogue, load, and everything freed after.
double CarregarNosso(const TConjunto& c) {
  InicializarPastas(c.Raiz->Caminho() + "ondrix");
  InicializarCatalogo();
  double segundos = 0;
  {
    TAtalhos atalhos;
    const auto inicio = Relogio::now();
    atalhos.Carregar();
    segundos = SegundosDesde(inicio);
    Conferir(c, atalhos);
  }
  FinalizarCatalogo();
  FinalizarPastas();
  return segundos;
}

// A reload as the window makes it: a new catalogue is loaded with Recarregar (unchanged packages
// keep their folders) while the old one is whole, then the old one is freed; all timed.
double RecarregarNosso(const TConjunto& c) {
  InicializarPastas(c.Raiz->Caminho() + "ondrix");
  InicializarCatalogo();
  auto atual = std::make_unique<TAtalhos>();
  atual->Carregar();
  const auto inicio = Relogio::now();
  auto nova = std::make_unique<TAtalhos>();
  nova->Recarregar();
  atual = std::move(nova);
  const double segundos = SegundosDesde(inicio);
  Conferir(c, *atual);
  atual.reset();
  FinalizarCatalogo();
  FinalizarPastas();
  return segundos;
}

// The records beside the extraction folders, so the next load extracts everything again.
void EsquecerExtracoes(const TConjunto& c) {
  std::error_code erro;
  for (fs::directory_iterator it(c.Temp(), erro), fim; !erro && it != fim; it.increment(erro))
    if (it->path().extension() == ".extracao") fs::remove(it->path(), erro);
}

double ExtrairComUnzip(const TConjunto& c) {
  const std::string destino = c.Raiz->Caminho() + "unzip/";
  const auto inicio = Relogio::now();
  fs::create_directory(destino);
  int n = 0;
  for (const auto& pacote : c.Pacotes) {
    const std::string pasta = destino + std::to_string(++n) + "/";
    fs::create_directory(pasta);
    Rodar({"unzip", "-o", "-j", "-qq", c.Plugins() + pacote, "-d", pasta});
  }
  return SegundosDesde(inicio);
}

double ExtrairComPython(const TConjunto& c) {
  const auto inicio = Relogio::now();
  Rodar({"python3", "-c", ExtracaoPython, c.Plugins(), c.Raiz->Caminho() + "python"});
  return SegundosDesde(inicio);
}

// `cp -r` of the extracted tree into a fresh folder.
double Copiar(const TConjunto& c) {
  fs::remove_all(c.Copia());
  const auto inicio = Relogio::now();
  Rodar({"cp", "-r", c.Referencia(), c.Copia()});
  return SegundosDesde(inicio);
}

// `rm -rf` of the old copy and `cp -r` again, the old tree there as ours finds it.
double RemoverECopiar(const TConjunto& c) {
  if (!fs::exists(c.Copia())) Rodar({"cp", "-r", c.Referencia(), c.Copia()});
  const auto inicio = Relogio::now();
  Rodar({"rm", "-rf", c.Copia()});
  Rodar({"cp", "-r", c.Referencia(), c.Copia()});
  return SegundosDesde(inicio);
}

void Sincronizar() { Rodar({"sync"}); }

// Both in one round, the order alternated so neither always inherits the other's cache state.
void Par(int rodada, const std::function<void()>& a, const std::function<void()>& b) {
  if (rodada % 2 == 0) {
    a();
    b();
  } else {
    b();
    a();
  }
}

void Rodada(TConjunto& c, int rodada) {
  auto& s = c.Series;
  const bool grande = c.Quantidade >= 1000;
  // Extracting again over the tree of the last run (no record: every archive is inflated).
  Par(rodada, [&] { EsquecerExtracoes(c); s["extrair"].push_back(CarregarNosso(c)); },
      [&] {
        if (c.Quantidade <= 1000) s["unzip"].push_back(ExtrairComUnzip(c));
      });
  if (!grande) return;
  Par(rodada, [&] { EsquecerExtracoes(c); s["extrair2"].push_back(CarregarNosso(c)); },
      [&] { s["rmcp"].push_back(RemoverECopiar(c)); });
  Par(rodada, [&] { EsquecerExtracoes(c); s["extrair3"].push_back(CarregarNosso(c)); },
      [&] { s["python"].push_back(ExtrairComPython(c)); });
  // The first load of the folder (no extraction folder yet) against copying into a fresh folder.
  Par(rodada, [&] { fs::remove_all(c.Temp()); s["primeira"].push_back(CarregarNosso(c)); },
      [&] { s["cp"].push_back(Copiar(c)); });
  // Nothing changed since: a second start and a reload.
  s["segunda"].push_back(CarregarNosso(c));
  s["recarga"].push_back(RecarregarNosso(c));
  // The same with the previous extraction written to disk first.
  Par(rodada, [&] { EsquecerExtracoes(c); Sincronizar(); s["extrairSync"].push_back(CarregarNosso(c)); },
      [&] {
        Sincronizar();
        s["rmcpSync"].push_back(RemoverECopiar(c));
      });
  Sincronizar();
  s["segundaSync"].push_back(CarregarNosso(c));
}

std::string N(const TConjunto& c) { return std::to_string(c.Quantidade) + " pacotes"; }

// `--perfil N K`: N packages loaded once, then K second starts and K reloads, nothing
// reported: a steady loop to run under perf or strace.
int Perfil(int quantidade, int vezes) {
  TConjunto c;
  c.Quantidade = quantidade;
  c.Raiz = std::make_unique<TPastaTemporaria>("ondrix-bench-catalogo");
  fs::create_directory(c.Plugins());
  c.Pacotes = GerarPacotes(c.Plugins(), quantidade);
  const double primeira = CarregarNosso(c);
  double segunda = 0, recarga = 0;
  for (int i = 0; i < vezes; ++i) segunda += CarregarNosso(c);
  for (int i = 0; i < vezes; ++i) recarga += RecarregarNosso(c);
  std::fprintf(stderr, "perfil: primeira %.4f s, segunda %.4f s, recarga %.4f s (médias de %d)\n", primeira,
               segunda / vezes, recarga / vezes, vezes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) try {
  const TOpcoes opcoes = LerOpcoes(argc, argv);
  if (opcoes.Livres.size() == 3 && opcoes.Livres[0] == "--perfil")
    return Perfil(std::stoi(opcoes.Livres[1]), std::max(1, std::stoi(opcoes.Livres[2])));
  std::vector<TConjunto> conjuntos;
  for (int quantidade : {10, 100, 1000, 10000}) {
    TConjunto c;
    c.Quantidade = quantidade;
    // The largest takes a minute a round: fewer rounds.
    c.Rodadas = quantidade >= 10000 ? std::max(1, std::min(opcoes.Rodadas, 3)) : opcoes.Rodadas;
    c.Raiz = std::make_unique<TPastaTemporaria>("ondrix-bench-catalogo");
    fs::create_directory(c.Plugins());
    c.Pacotes = GerarPacotes(c.Plugins(), quantidade);
    conjuntos.push_back(std::move(c));
  }
  // One untimed pass each: the extraction folders exist from then on, as in any later run of
  // the program, the archives are in the page cache for every side alike, and the extracted
  // tree (without the records) is kept as what the copies copy.
  for (auto& c : conjuntos) {
    CarregarNosso(c);
    if (c.Quantidade <= 1000) ExtrairComUnzip(c);
    Rodar({"cp", "-r", c.Temp(), c.Referencia()});
    for (const auto& e : fs::directory_iterator(c.Referencia()))
      if (e.path().extension() == ".extracao") fs::remove(e.path());
  }
  for (int rodada = 0; rodada < opcoes.Rodadas; ++rodada) {
    std::fprintf(stderr, "catalogo: rodada %d/%d\n", rodada + 1, opcoes.Rodadas);
    for (auto& c : conjuntos)
      if (rodada < c.Rodadas) Rodada(c, rodada);
  }

  for (const auto& c : conjuntos) {
    if (c.Quantidade > 1000) continue;
    TLinha linha = LinhaPareada("Carregar, " + N(c), c.Series.at("extrair"), "unzip -o -j -qq, um a um",
                                c.Series.at("unzip"));
    linha.Meta = "<=0.25";
    linha.Nota = "extraindo tudo";
    Emitir(linha);
  }
  auto escala = [](const TConjunto& maior, const TConjunto& menor) {
    TLinha linha = LinhaPareada("Carregar, " + N(maior), maior.Series.at("extrair"), "Carregar, " + N(menor),
                                menor.Series.at("extrair"));
    linha.Meta = "<=11";
    linha.Nota = "escala";
    Emitir(linha);
  };
  escala(conjuntos[2], conjuntos[1]);
  escala(conjuntos[3], conjuntos[2]);

  for (const auto& c : {std::cref(conjuntos[2]), std::cref(conjuntos[3])}) {
    const auto& s = c.get().Series;
    const std::string n = N(c.get());
    auto linha = [&](const std::string& figura, const char* nosso, const std::string& par, const char* doPar,
                     const std::string& meta, const std::string& nota) {
      TLinha l = LinhaPareada(figura, s.at(nosso), par, s.at(doPar));
      l.Meta = meta;
      l.Nota = nota;
      Emitir(l);
    };
    linha("Segunda partida, " + n + " inalterados", "segunda", "Carregar, a primeira vez", "primeira", "<=0.2",
          "nada extraído");
    linha("Recarregar, " + n + " inalterados", "recarga", "Carregar, a primeira vez", "primeira", "<=0.2",
          "nada extraído");
    linha("Carregar, " + n + ", a primeira vez", "primeira", "cp -r da árvore extraída", "cp", "-", "piso");
    linha("Carregar, " + n + ", extraindo sobre a árvore anterior", "extrair2", "rm -rf + cp -r", "rmcp", "-",
          "piso");
    linha("Carregar, " + n + ", extraindo", "extrair3", "python3 zipfile, um processo", "python", "-", "");
    linha("Carregar, " + n + ", extraindo, extração anterior gravada (sync)", "extrairSync", "sync; rm -rf + cp -r",
          "rmcpSync", "-", "piso");
    linha("Segunda partida, " + n + ", extração anterior gravada (sync)", "segundaSync", "sync; rm -rf + cp -r",
          "rmcpSync", "-", "nada extraído");
    linha("Segunda partida, " + n + ", em cache", "segunda", "rm -rf + cp -r", "rmcp", "-", "nada extraído");
  }
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_catalogo: %s\n", e.what());
  return 1;
}
