// The program from exec to its main window shown (offscreen), with 1000 generated packages and
// with the sample packages, reported beside the load of the same catalogue in this process;
// and the peak memory of the program and its R host, ready after connecting and after the
// first documentation page. Both through bench_janela, the program's start-up with marks.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "GeradorPacotes.h"
#include "Medidas.h"
#include "uDefOndrix.h"
#include "uImpParse.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {
std::string Lancador() { return PastaDoExecutavel() + "bench_janela"; }

// Starts bench_janela and hands back its stdout.
pid_t IniciarLancador(const std::string& modo, const std::string& pasta, FILE*& saida) {
  int canos[2];
  if (pipe2(canos, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_adddup2(&acoes, canos[1], 1);
  posix_spawn_file_actions_addopen(&acoes, 2, "/dev/null", O_WRONLY, 0);
  std::string programa = Lancador();
  std::vector<char*> argv{programa.data(), const_cast<char*>(modo.c_str()), const_cast<char*>(pasta.c_str()), nullptr};
  pid_t pid = 0;
  const int erro = posix_spawn(&pid, programa.c_str(), &acoes, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acoes);
  close(canos[1]);
  if (erro) {
    close(canos[0]);
    throw std::runtime_error("não foi possível iniciar " + programa + ": " + std::strerror(erro));
  }
  saida = fdopen(canos[0], "r");
  return pid;
}

struct TInicio {
  double Mostrada = 0;  // exec to first paint, seen from here
  double Criacao = 0;   // the window's constructor, catalogue load included, seen from inside
};

TInicio MedirInicio(const std::string& pasta) {
  FILE* saida = nullptr;
  const auto inicio = Relogio::now();
  const pid_t pid = IniciarLancador("inicio", pasta, saida);
  char linha[256];
  TInicio r;
  bool mostrada = false;
  while (std::fgets(linha, sizeof linha, saida)) {
    if (std::strncmp(linha, "MOSTRADA ", 9) == 0) {
      r.Mostrada = SegundosDesde(inicio);
      r.Criacao = std::strtod(linha + 9, nullptr);
      mostrada = true;
      break;
    }
  }
  std::fclose(saida);
  const int status = Esperar(pid);
  if (!mostrada || status != 0) throw std::runtime_error("bench_janela inicio falhou em " + pasta);
  return r;
}

// In a child process of its own: a native plug-in stays loaded for the life of a process,
// and extracting over a library that is mapped would pull it from under the loader.
double CarregarCatalogo(const std::string& pasta) {
  int canos[2];
  if (pipe2(canos, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    close(canos[0]);
    double segundos = -1;
    try {
      InicializarPastas(pasta + "ondrix");
      InicializarCatalogo();
      TAtalhos atalhos;
      const auto inicio = Relogio::now();
      atalhos.Carregar();
      segundos = SegundosDesde(inicio);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bench_inicio: Carregar: %s\n", e.what());
    }
    const ssize_t escritos = write(canos[1], &segundos, sizeof segundos);
    _exit(escritos == sizeof segundos ? 0 : 1);
  }
  close(canos[1]);
  double segundos = -1;
  const ssize_t lidos = read(canos[0], &segundos, sizeof segundos);
  close(canos[0]);
  Esperar(pid);
  if (lidos != sizeof segundos || segundos < 0) throw std::runtime_error("Carregar falhou em " + pasta);
  return segundos;
}

// "<moment> <process>" -> VmHWM and VmRSS samples, one per run.
using TAmostrasMemoria = std::map<std::string, std::pair<std::vector<double>, std::vector<double>>>;

void MedirMemoria(const std::string& pasta, TAmostrasMemoria& amostras) {
  FILE* saida = nullptr;
  const pid_t pid = IniciarLancador("memoria", pasta, saida);
  char linha[256];
  while (std::fgets(linha, sizeof linha, saida)) {
    std::istringstream campos(linha);
    std::string marca, momento, processo;
    long long pico = 0, residente = 0;
    if (campos >> marca >> momento >> processo >> pico >> residente && marca == "MEM") {
      auto& par = amostras[momento + " " + processo];
      par.first.push_back(static_cast<double>(pico));
      par.second.push_back(static_cast<double>(residente));
    }
  }
  std::fclose(saida);
  if (Esperar(pid) != 0) throw std::runtime_error("bench_janela memoria falhou");
}

struct TConjunto {
  std::string Nome;
  std::unique_ptr<TPastaTemporaria> Pasta;
  std::vector<double> Mostrada, Criacao, Carregar;
};
}  // namespace

int main(int argc, char** argv) try {
  TOpcoes opcoes = LerOpcoes(argc, argv);
  if (!fs::exists(Lancador())) throw std::runtime_error("falta " + Lancador() + " (build sem as janelas?)");
  const std::string bundle = PastaBundle();
  if (bundle.empty() || !fs::exists(bundle + "plugins")) throw std::runtime_error("bundle sem plugins/");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);

  std::vector<TConjunto> conjuntos(2);
  conjuntos[0].Nome = "1000 pacotes";
  conjuntos[0].Pasta = std::make_unique<TPastaTemporaria>("ondrix-bench-inicio");
  fs::create_directory(conjuntos[0].Pasta->Caminho() + "plugins");
  GerarPacotes(conjuntos[0].Pasta->Caminho() + "plugins/", 1000);
  conjuntos[1].Pasta = std::make_unique<TPastaTemporaria>("ondrix-bench-inicio");
  fs::create_directory(conjuntos[1].Pasta->Caminho() + "plugins");
  int amostras = 0;
  for (const auto& e : fs::directory_iterator(bundle + "plugins"))
    if (e.is_regular_file() && e.path().extension() == ".zip") {
      fs::copy_file(e.path(), conjuntos[1].Pasta->Caminho() + "plugins/" + e.path().filename().string());
      ++amostras;
    }
  conjuntos[1].Nome = "amostras (" + std::to_string(amostras) + " pacotes)";

  for (auto& c : conjuntos) {  // warm: extraction folders exist, as on any later start
    MedirInicio(c.Pasta->Caminho());
    CarregarCatalogo(c.Pasta->Caminho());
  }
  for (int rodada = 0; rodada < opcoes.Rodadas; ++rodada) {
    std::fprintf(stderr, "inicio: rodada %d/%d\n", rodada + 1, opcoes.Rodadas);
    for (auto& c : conjuntos) {
      const TInicio r = MedirInicio(c.Pasta->Caminho());
      c.Mostrada.push_back(r.Mostrada);
      c.Criacao.push_back(r.Criacao);
      c.Carregar.push_back(CarregarCatalogo(c.Pasta->Caminho()));
    }
  }
  for (const auto& c : conjuntos) {
    TLinha linha;
    linha.Figura = "programa: exec até janela mostrada, " + c.Nome;
    linha.Nosso = Mediana(c.Mostrada);
    linha.NossoP99 = Quantil(c.Mostrada, 0.99);
    linha.Par = "Carregar do mesmo catálogo";
    linha.DoPar = Mediana(c.Carregar);
    linha.Razao = RazaoPorRodada(c.Mostrada, c.Carregar);
    char nota[96];
    std::snprintf(nota, sizeof nota, "janela construída em %.1f ms (com o catálogo)", Mediana(c.Criacao) * 1e3);
    linha.Nota = nota;
    Emitir(linha);
  }

  TAmostrasMemoria memoria;
  const int execucoes = std::max(3, opcoes.Rodadas / 2);
  for (int i = 0; i < execucoes; ++i) {
    std::fprintf(stderr, "memoria: execução %d/%d\n", i + 1, execucoes);
    MedirMemoria(conjuntos[1].Pasta->Caminho(), memoria);
  }
  auto valor = [&](const std::string& chave, bool pico) {
    auto it = memoria.find(chave);
    if (it == memoria.end()) return -1.0;
    return Mediana(pico ? it->second.first : it->second.second);
  };
  const struct {
    const char* momento;
    const char* rotulo;
  } momentos[] = {{"conectado", "pronto após conectar"}, {"pagina", "após a 1ª página de documentação"}};
  for (const auto& m : momentos) {
    const std::string momento = m.momento;
    const double picoProg = valor(momento + " programa", true), picoHost = valor(momento + " host", true);
    const double rssProg = valor(momento + " programa", false), rssHost = valor(momento + " host", false);
    TLinha linha;
    linha.Unidade = "B";
    linha.Figura = std::string("memória (VmHWM) programa + host R, ") + m.rotulo;
    linha.Nosso = picoProg + picoHost;
    char nota[200];
    std::snprintf(nota, sizeof nota, "programa %.1f MiB (RSS %.1f), host %.1f MiB (RSS %.1f)", picoProg / 1048576,
                  rssProg / 1048576, picoHost / 1048576, rssHost / 1048576);
    linha.Nota = nota;
    Emitir(linha);
    const double picoWeb = valor(momento + " webengine", true);
    if (picoWeb > 0) {
      TLinha web;
      web.Unidade = "B";
      web.Figura = std::string("memória (VmHWM) auxiliares do WebEngine, ") + m.rotulo;
      web.Nosso = picoWeb;
      std::snprintf(nota, sizeof nota, "soma dos processos QtWebEngineProcess (RSS %.1f MiB)",
                    valor(momento + " webengine", false) / 1048576);
      web.Nota = nota;
      Emitir(web);
    }
  }
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_inicio: %s\n", e.what());
  return 1;
}
