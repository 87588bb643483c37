// Start-up and memory of the real program, seen from outside, beside its peers in the same
// rounds, under a private Xvfb:
//  - launch: the bundle's `ondrix` (copied with its R host and web view into a folder of its
//    own, with 1000 generated packages and with the samples) from exec to its main window's
//    first full paint, as the X server's DAMAGE reports it; a bare Qt Widgets window
//    (bench_janela_qt) the same way; RKWard (Debian's rkward, when installed; the benchmark
//    installs nothing) from exec to ready: its main window painted and a command given with
//    --evaluate evaluated by its R (its start-up dialog closed the moment it shows);
//  - memory: RSS and PSS from smaps_rollup of the program and its R host (bench_janela, the
//    program's own window code, driven on the same display) with no documentation page shown
//    (the spare R up), after the first page, after "Conectar"; RKWard's main process and its R
//    backend once ready and its welcome page is up; the web engine's helpers beside; the spare
//    R against R --vanilla idle.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "GeradorPacotes.h"
#include "Medidas.h"
#include "VigiaPintura.h"

namespace fs = std::filesystem;

namespace {

struct TSmaps {
  double Rss = 0, Pss = 0;
};

TSmaps LerSmaps(pid_t pid) {
  std::ifstream arquivo("/proc/" + std::to_string(pid) + "/smaps_rollup");
  TSmaps m;
  std::string cabecalho;
  std::getline(arquivo, cabecalho);  // the range and "[rollup]"
  for (std::string nome; arquivo >> nome;) {
    double kb = 0;
    if (!(arquivo >> kb)) break;
    if (nome == "Rss:") m.Rss = kb * 1024;
    if (nome == "Pss:") m.Pss = kb * 1024;
    arquivo.ignore(64, '\n');
  }
  return m;
}

// A process and everything below it, summed.
TSmaps ComDescendentes(pid_t pid) {
  TSmaps soma = LerSmaps(pid);
  for (const auto& p : Descendentes(pid)) {
    const TSmaps m = LerSmaps(p.Pid);
    soma.Rss += m.Rss;
    soma.Pss += m.Pss;
  }
  return soma;
}

std::string NoPath(const std::string& programa) {
  const char* path = std::getenv("PATH");
  std::istringstream pastas(path ? path : "");
  for (std::string pasta; std::getline(pastas, pasta, ':');)
    if (!pasta.empty() && access((pasta + "/" + programa).c_str(), X_OK) == 0) return pasta + "/" + programa;
  return {};
}

// A program folder of its own: the bundle's executables and libraries, and `plugins`.
struct TPrograma {
  std::string Nome;
  std::unique_ptr<TPastaTemporaria> Pasta;
  std::vector<double> Lancamento;
};

void MontarPrograma(TPrograma& p, const std::string& bundle) {
  p.Pasta = std::make_unique<TPastaTemporaria>("ondrix-bench-inicio");
  for (const char* arquivo : {"ondrix", "ondrix-rhost", "libondrix_web.so", "libondrix_rserve.so"})
    fs::copy_file(bundle + arquivo, p.Pasta->Caminho() + arquivo);
  fs::create_directory(p.Pasta->Caminho() + "plugins");
}

// exec to the first full paint of a window of the process (and `pronto`, when given). With
// `dialogos`, every dialog the process shows meanwhile is closed as soon as it is mapped, and
// counted there.
double Lancar(const std::string& tela, const std::vector<std::string>& argv, const std::function<bool()>& pronto = {},
              std::function<void(pid_t)> antesDeEncerrar = {}, double parte = 1.0, int* dialogos = nullptr) {
  TVigiaPintura vigia(tela);
  const auto inicio = Relogio::now();
  const pid_t pid = Iniciar(argv, true, true);
  std::function<bool()> tambem = pronto;
  if (dialogos && pronto)
    tambem = [&] {
      *dialogos += vigia.FecharDialogos(pid);
      return pronto();
    };
  const auto fim = vigia.Esperar(pid, 120, tambem, parte);
  if (fim && antesDeEncerrar) antesDeEncerrar(pid);
  Encerrar(pid);
  if (!fim) throw std::runtime_error(argv[0] + ": janela não pintada em 120 s");
  return std::chrono::duration<double>(*fim - inicio).count();
}

// "<moment> <process>" -> Rss and Pss samples, one per run of bench_janela memoria.
using TAmostras = std::map<std::string, std::pair<std::vector<double>, std::vector<double>>>;

void MedirMemoria(const std::string& pasta, TAmostras& amostras) {
  const std::string saida = pasta + "memoria.txt";
  const std::string comando = "'" + PastaDoExecutavel() + "bench_janela' memoria '" + pasta + "' > '" + saida + "' 2>/dev/null";
  if (std::system(comando.c_str()) != 0) throw std::runtime_error("bench_janela memoria falhou");
  std::ifstream linhas(saida);
  for (std::string linha; std::getline(linhas, linha);) {
    std::istringstream campos(linha);
    std::string marca, momento, processo;
    double rss = 0, pss = 0;
    if (campos >> marca >> momento >> processo >> rss >> pss && marca == "MEM") {
      auto& par = amostras[momento + " " + processo];
      par.first.push_back(rss);
      par.second.push_back(pss);
    }
  }
}

// Plain R, idle once started: `R --vanilla` (the same R the host embeds, its default packages,
// no profile), read when the mark its first expression writes is there. R's script execs the
// binary, so the pid is R's.
TSmaps RVanillaOcioso(const std::string& pasta) {
  const std::string marca = pasta + "r-pronto";
  std::remove(marca.c_str());
  const pid_t pid =
      Iniciar({"R", "--vanilla", "--slave", "-e", "file.create('" + marca + "'); Sys.sleep(600)"}, true, true);
  const auto limite = Relogio::now() + std::chrono::seconds(60);
  while (access(marca.c_str(), F_OK) != 0 && Relogio::now() < limite) usleep(10000);
  const bool pronto = access(marca.c_str(), F_OK) == 0;
  if (pronto) usleep(500000);  // as the host is read, half a second after it is up
  const TSmaps m = pronto ? LerSmaps(pid) : TSmaps{};
  Encerrar(pid);
  if (!pronto) throw std::runtime_error("R --vanilla não ficou pronto em 60 s");
  return m;
}

}  // namespace

int main(int argc, char** argv) try {
  const TOpcoes opcoes = LerOpcoes(argc, argv);
  const std::string bundle = PastaBundle();
  if (bundle.empty() || !fs::exists(bundle + "ondrix") || !fs::exists(bundle + "libondrix_web.so"))
    throw std::runtime_error("bundle sem ondrix e libondrix_web.so (build sem as janelas?)");
  const std::string janelaQt = PastaDoExecutavel() + "bench_janela_qt";

  std::vector<TPrograma> programas(2);
  programas[0].Nome = "1000 pacotes";
  MontarPrograma(programas[0], bundle);
  GerarPacotes(programas[0].Pasta->Caminho() + "plugins/", 1000);
  MontarPrograma(programas[1], bundle);
  int amostras = 0;
  for (const auto& e : fs::directory_iterator(bundle + "plugins"))
    if (e.is_regular_file() && e.path().extension() == ".zip") {
      fs::copy_file(e.path(), programas[1].Pasta->Caminho() + "plugins/" + e.path().filename().string());
      ++amostras;
    }
  programas[1].Nome = "amostras (" + std::to_string(amostras) + " pacotes)";

  // The program's display is a private one, with the X platform as on a desktop.
  TXvfb xvfb;
  setenv("DISPLAY", xvfb.Tela().c_str(), 1);
  unsetenv("QT_QPA_PLATFORM");
  unsetenv("WAYLAND_DISPLAY");

  // RKWard in a home of its own (its first start writes its settings there; the warm-up run
  // does it), ready when the command it was given has written its mark.
  std::string rkward = NoPath("rkward");
  std::string faltaRk = "RKWard não instalado (sudo apt-get install rkward): sem o par";
  TPastaTemporaria casaRk("ondrix-bench-rkward");
  const std::string marca = casaRk.Caminho() + "pronto";
  std::vector<double> lancamentoRk, rssRk, pssRk;
  int dialogosRk = 0;
  auto lancarRk = [&](bool medir) {
    std::remove(marca.c_str());
    const std::string casa = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", casaRk.Caminho().c_str(), 1);
    // Its setup assistant comes at every start where it finds no Kate plug-ins (as here) and is
    // modal: --evaluate runs only once it is closed. It is closed the moment it is mapped, as a
    // user's quickest click would.
    const double t = Lancar(
        xvfb.Tela(), {rkward, "--evaluate", "cat('ok', file = '" + marca + "')"},
        [&] { return access(marca.c_str(), F_OK) == 0; },
        [&](pid_t pid) {
          if (!medir) return;
          // Read once its welcome page is up: the sum stops growing.
          TSmaps m = ComDescendentes(pid);
          for (int i = 0; i < 20; ++i) {
            usleep(500000);
            const TSmaps agora = ComDescendentes(pid);
            const bool parado = agora.Rss < m.Rss * 1.01;
            m = agora;
            if (parado && i >= 1) break;
          }
          rssRk.push_back(m.Rss);
          pssRk.push_back(m.Pss);
        },
        1.0, &dialogosRk);
    setenv("HOME", casa.c_str(), 1);
    return t;
  };

  // Warm: extraction folders exist, files in the page cache, as on any later start.
  for (auto& p : programas) Lancar(xvfb.Tela(), {p.Pasta->Caminho() + "ondrix"});
  Lancar(xvfb.Tela(), {janelaQt});
  if (!rkward.empty()) try {
      lancarRk(false);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bench_inicio: %s\n", e.what());
      faltaRk = "RKWard não ficou pronto em 120 s nesta máquina: sem o par";
      rkward.clear();
    }

  std::vector<double> nua;
  for (int rodada = 0; rodada < opcoes.Rodadas; ++rodada) {
    std::fprintf(stderr, "inicio: rodada %d/%d\n", rodada + 1, opcoes.Rodadas);
    for (auto& p : programas) p.Lancamento.push_back(Lancar(xvfb.Tela(), {p.Pasta->Caminho() + "ondrix"}));
    nua.push_back(Lancar(xvfb.Tela(), {janelaQt}));
    if (!rkward.empty()) lancamentoRk.push_back(lancarRk(true));
  }

  const std::string semRk = faltaRk;
  {
    TLinha linha = rkward.empty() ? TLinha{} : LinhaPareada("", programas[0].Lancamento, "RKWard: exec até pronto", lancamentoRk);
    linha.Figura = "programa real: exec até a 1ª pintura completa (Xvfb, DAMAGE), " + programas[0].Nome;
    if (rkward.empty()) {
      linha.Nosso = Mediana(programas[0].Lancamento);
      linha.NossoP99 = Quantil(programas[0].Lancamento, 0.99);
      linha.Nota = semRk;
    } else {
      linha.Nota = "RKWard pronto: janela principal pintada e o --evaluate avaliado pelo seu R";
      if (dialogosRk)
        linha.Nota += "; seu assistente de configuração (sem plug-ins do Kate) fechado ao aparecer, " +
                      std::to_string(dialogosRk) + " vez(es)";
    }
    linha.Meta = "<=0.15";
    Emitir(linha);
  }
  {
    TLinha linha = LinhaPareada("programa real: exec até a 1ª pintura completa (Xvfb, DAMAGE), " + programas[1].Nome,
                                programas[1].Lancamento, "janela Qt Widgets vazia: exec até a 1ª pintura", nua);
    linha.Meta = "<=1.5";
    Emitir(linha);
  }

  TAmostras memoria;
  std::vector<double> rssR, pssR;
  const int execucoes = std::max(3, opcoes.Rodadas / 2);
  for (int i = 0; i < execucoes; ++i) {
    std::fprintf(stderr, "memoria: execução %d/%d\n", i + 1, execucoes);
    MedirMemoria(programas[1].Pasta->Caminho(), memoria);
    const TSmaps r = RVanillaOcioso(programas[1].Pasta->Caminho());
    rssR.push_back(r.Rss);
    pssR.push_back(r.Pss);
  }
  auto valor = [&](const std::string& chave, bool pss) {
    auto it = memoria.find(chave);
    if (it == memoria.end() || it->second.first.empty()) return 0.0;
    return Mediana(pss ? it->second.second : it->second.first);
  };
  const struct {
    const char* momento;
    const char* rotulo;
  } momentos[] = {{"mostrada", "janela mostrada, sem página de documentação"},
                  {"pagina", "após a 1ª página de documentação"},
                  {"conectado", "após Conectar, com a 1ª página"}};
  for (const auto& m : momentos) {
    const std::string momento = m.momento;
    const double rss = valor(momento + " programa", false) + valor(momento + " host", false);
    const double pss = valor(momento + " programa", true) + valor(momento + " host", true);
    TLinha linha;
    linha.Unidade = "B";
    linha.Figura = std::string("memória RSS programa + host R, ") + m.rotulo;
    linha.Nosso = rss;
    char nota[320];
    std::snprintf(nota, sizeof nota,
                  "PSS %.1f MiB; programa RSS %.1f (PSS %.1f), host RSS %.1f (PSS %.1f); auxiliares do WebEngine "
                  "RSS %.1f (PSS %.1f)",
                  pss / 1048576, valor(momento + " programa", false) / 1048576,
                  valor(momento + " programa", true) / 1048576, valor(momento + " host", false) / 1048576,
                  valor(momento + " host", true) / 1048576, valor(momento + " webengine", false) / 1048576,
                  valor(momento + " webengine", true) / 1048576);
    linha.Nota = nota;
    if (momento == "conectado") {
      linha.Meta = "<=0.5";
      if (!rssRk.empty()) {
        linha.Par = "RKWard + backend R, pronto, com a página de boas-vindas (RSS)";
        linha.DoPar = Mediana(rssRk);
        linha.Razao = rss / linha.DoPar;
        std::snprintf(nota + std::strlen(nota), sizeof nota - std::strlen(nota), "; RKWard PSS %.1f MiB",
                      Mediana(pssRk) / 1048576);
        linha.Nota = nota;
      } else {
        linha.Nota += "; " + semRk;
      }
    }
    Emitir(linha);
  }
  {
    // RKWard draws its pages in its own process (WebKit); ours has helper processes besides.
    const double rss = valor("conectado programa", false) + valor("conectado host", false) +
                       valor("conectado webengine", false);
    TLinha linha;
    linha.Unidade = "B";
    linha.Figura = "memória RSS programa + host R + auxiliares do WebEngine, após Conectar, com a 1ª página";
    linha.Nosso = rss;
    if (!rssRk.empty()) {
      linha.Par = "RKWard + backend R, pronto (RSS)";
      linha.DoPar = Mediana(rssRk);
      linha.Razao = rss / linha.DoPar;
    } else {
      linha.Nota = semRk;
    }
    Emitir(linha);
  }
  {
    TLinha linha;
    linha.Unidade = "B";
    linha.Figura = "memória RSS do host R de reserva, pronto e ocioso (janela mostrada)";
    linha.Nosso = valor("mostrada host", false);
    linha.Par = "R --vanilla ocioso";
    linha.DoPar = Mediana(rssR);
    linha.Razao = linha.DoPar > 0 ? linha.Nosso / linha.DoPar : -1;
    char nota[96];
    std::snprintf(nota, sizeof nota, "PSS %.1f MiB; R --vanilla PSS %.1f MiB", valor("mostrada host", true) / 1048576,
                  Mediana(pssR) / 1048576);
    linha.Nota = nota;
    Emitir(linha);
  }
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_inicio: %s\n", e.what());
  return 1;
}
