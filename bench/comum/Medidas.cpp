#include "Medidas.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

double Mediana(std::vector<double> amostra) {
  if (amostra.empty()) return 0;
  const size_t meio = amostra.size() / 2;
  std::nth_element(amostra.begin(), amostra.begin() + static_cast<ptrdiff_t>(meio), amostra.end());
  const double alto = amostra[meio];
  if (amostra.size() % 2) return alto;
  const double baixo = *std::max_element(amostra.begin(), amostra.begin() + static_cast<ptrdiff_t>(meio));
  return (alto + baixo) / 2;
}

double Quantil(std::vector<double> amostra, double q) {
  if (amostra.empty()) return 0;
  std::sort(amostra.begin(), amostra.end());
  const auto posicao = static_cast<size_t>(std::ceil(q * static_cast<double>(amostra.size())));
  return amostra[std::clamp<size_t>(posicao, 1, amostra.size()) - 1];
}

TOpcoes LerOpcoes(int argc, char** argv) {
  TOpcoes opcoes;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rotulo" && i + 1 < argc) {
      opcoes.Rotulo = argv[++i];
    } else if ((arg == "--rodadas" || arg == "--chamadas") && i + 1 < argc) {
      const int valor = std::atoi(argv[++i]);
      if (valor <= 0) throw std::runtime_error(arg + " precisa de um número positivo");
      (arg == "--rodadas" ? opcoes.Rodadas : opcoes.Chamadas) = valor;
    } else {
      opcoes.Livres.push_back(arg);
    }
  }
  return opcoes;
}

pid_t Iniciar(const std::vector<std::string>& argv, bool silencioso, bool grupo) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  if (silencioso) {
    posix_spawn_file_actions_addopen(&acoes, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&acoes, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t atributos;
  posix_spawnattr_init(&atributos);
  if (grupo) {
    posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&atributos, 0);
  }
  pid_t pid = 0;
  const int erro = posix_spawnp(&pid, args[0], &acoes, &atributos, args.data(), environ);
  posix_spawn_file_actions_destroy(&acoes);
  posix_spawnattr_destroy(&atributos);
  if (erro) throw std::runtime_error("não foi possível iniciar " + argv[0] + ": " + std::strerror(erro));
  return pid;
}

int Esperar(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
  if (!WIFEXITED(status)) throw std::runtime_error("processo " + std::to_string(pid) + " terminou por sinal");
  return WEXITSTATUS(status);
}

void Rodar(const std::vector<std::string>& argv) {
  const int status = Esperar(Iniciar(argv));
  if (status != 0) throw std::runtime_error(argv[0] + " saiu com " + std::to_string(status));
}

void Encerrar(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  // A grace period, then the hard way: the peer must never outlive the benchmark.
  for (int i = 0; i < 100; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      kill(-pid, SIGKILL);  // stragglers of the group
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TPastaTemporaria::TPastaTemporaria(const std::string& prefixo) {
  std::string modelo = (fs::temp_directory_path() / (prefixo + "-XXXXXX")).string();
  if (!mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
  caminho_ = modelo + "/";
}

TPastaTemporaria::~TPastaTemporaria() {
  std::error_code ignorado;
  fs::remove_all(caminho_, ignorado);
}

void GravarArquivo(const std::string& caminho, const std::string& conteudo) {
  std::ofstream saida(caminho, std::ios::binary | std::ios::trunc);
  saida << conteudo;
  if (!saida.flush()) throw std::runtime_error("não foi possível gravar " + caminho);
}

std::string PastaDoExecutavel() {
  std::string caminho = fs::read_symlink("/proc/self/exe").string();
  return caminho.substr(0, caminho.rfind('/') + 1);
}

std::string PastaBundle() {
  std::vector<std::string> candidatos;
  if (const char* env = std::getenv("ONDRIX_BUNDLE"); env && *env) {
    std::string pasta = env;
    if (pasta.back() != '/') pasta += '/';
    candidatos.push_back(pasta);
  }
  // bench programs live in <build>/bench/, the bundle in <build>/bundle/.
  candidatos.push_back(PastaDoExecutavel() + "../bundle/");
  for (const auto& pasta : candidatos)
    if (fs::exists(pasta + "ondrix-rhost")) return fs::weakly_canonical(pasta).string() + "/";
  return {};
}

void Emitir(const TLinha& l) {
  std::printf("ROW\t%s\t%s\t%.9g\t%.9g\t%s\t%.9g\t%.9g\t%.6g\t%s\t%s\n", l.Figura.c_str(), l.Unidade.c_str(), l.Nosso, l.NossoP99,
              l.Par.c_str(), l.DoPar, l.DoParP99, l.Razao, l.Meta.c_str(), l.Nota.c_str());
  std::fflush(stdout);
}

double RazaoPorRodada(const std::vector<double>& nosso, const std::vector<double>& par) {
  std::vector<double> razoes;
  for (size_t i = 0; i < std::min(nosso.size(), par.size()); ++i)
    if (par[i] > 0) razoes.push_back(nosso[i] / par[i]);
  return Mediana(razoes);
}

TMemoria LerMemoria(pid_t pid) {
  TMemoria memoria;
  std::ifstream status(pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status");
  std::string linha;
  while (std::getline(status, linha)) {
    int64_t* destino = linha.rfind("VmHWM:", 0) == 0 ? &memoria.Pico
                       : linha.rfind("VmRSS:", 0) == 0 ? &memoria.Residente
                                                        : nullptr;
    if (!destino) continue;
    std::istringstream campos(linha.substr(6));
    int64_t kb = 0;
    if (campos >> kb) *destino = kb * 1024;
  }
  return memoria;
}

std::vector<TProcesso> Descendentes(pid_t raiz) {
  struct TEntrada {
    pid_t pid, pai;
    std::string nome;
  };
  std::vector<TEntrada> todos;
  std::error_code erro;
  for (fs::directory_iterator it("/proc", erro), fim; !erro && it != fim; it.increment(erro)) {
    const std::string nome = it->path().filename().string();
    if (nome.empty() || nome.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(it->path() / "stat");
    std::string linha;
    if (!std::getline(stat, linha)) continue;
    // pid (comm) state ppid ...: comm may hold spaces and parentheses, so split at the last ')'.
    const auto fecha = linha.rfind(')');
    const auto abre = linha.find('(');
    if (fecha == std::string::npos || abre == std::string::npos) continue;
    std::istringstream resto(linha.substr(fecha + 1));
    char estado = 0;
    pid_t pai = 0;
    if (!(resto >> estado >> pai)) continue;
    todos.push_back({static_cast<pid_t>(std::stol(nome)), pai, linha.substr(abre + 1, fecha - abre - 1)});
  }
  std::vector<TProcesso> achados;
  std::vector<pid_t> fronteira{raiz};
  while (!fronteira.empty()) {
    const pid_t atual = fronteira.back();
    fronteira.pop_back();
    for (const auto& e : todos)
      if (e.pai == atual) {
        achados.push_back({e.pid, e.nome});
        fronteira.push_back(e.pid);
      }
  }
  return achados;
}

TLinha LinhaPareada(std::string figura, const std::vector<double>& nosso, std::string par,
                    const std::vector<double>& doPar) {
  TLinha linha;
  linha.Figura = std::move(figura);
  linha.Nosso = Mediana(nosso);
  linha.NossoP99 = Quantil(nosso, 0.99);
  linha.Par = std::move(par);
  linha.DoPar = Mediana(doPar);
  linha.DoParP99 = Quantil(doPar, 0.99);
  linha.Razao = RazaoPorRodada(nosso, doPar);
  return linha;
}
