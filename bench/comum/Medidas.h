#pragma once
// What every benchmark shares: a clock, order statistics, child processes, temporary folders
// and the one-line result format that bench/run.sh turns into the table.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

using Relogio = std::chrono::steady_clock;

inline double SegundosDesde(Relogio::time_point inicio) {
  return std::chrono::duration<double>(Relogio::now() - inicio).count();
}

// Order statistics of a sample (copied: the caller keeps its order). Empty samples give 0.
double Mediana(std::vector<double> amostra);
// The q-quantile (0..1) by the nearest-rank rule.
double Quantil(std::vector<double> amostra, double q);

// Rounds and calls from the command line: --rodadas N, --chamadas N, --rotulo TEXT (added to
// the figures' names), plus free arguments.
struct TOpcoes {
  int Rodadas = 5;
  int Chamadas = 0;  // 0: the benchmark's own default
  std::string Rotulo;
  std::vector<std::string> Livres;
};
TOpcoes LerOpcoes(int argc, char** argv);

// Starts argv[0] (searched in PATH) with the given arguments, stdout/stderr to /dev/null
// unless `silencioso` is false. `grupo` puts the child in a process group of its own (its pid)
// so that whatever it forks can be ended with it. Raises when it cannot start.
pid_t Iniciar(const std::vector<std::string>& argv, bool silencioso = true, bool grupo = false);
// Waits for the child and returns its exit status; raises when it did not exit normally.
int Esperar(pid_t pid);
// Iniciar + Esperar; raises on a non-zero status.
void Rodar(const std::vector<std::string>& argv);
// Ends a child started with grupo=true, with everything it forked, and reaps it.
void Encerrar(pid_t pid);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TPastaTemporaria {
 public:
  explicit TPastaTemporaria(const std::string& prefixo);
  ~TPastaTemporaria();
  TPastaTemporaria(const TPastaTemporaria&) = delete;
  TPastaTemporaria& operator=(const TPastaTemporaria&) = delete;
  // With a trailing '/'.
  const std::string& Caminho() const { return caminho_; }

 private:
  std::string caminho_;
};

// Whole file as bytes / written atomically enough for a benchmark.
void GravarArquivo(const std::string& caminho, const std::string& conteudo);

// Folder of this executable, with a trailing '/'.
std::string PastaDoExecutavel();

// The R host beside the bundle's program, where the connector looks for it; env ONDRIX_BUNDLE
// overrides the bundle folder. Empty when none is found.
std::string PastaBundle();

// One row of the table, as a tab-separated line on stdout starting with "ROW". Values in
// seconds ("s") or bytes ("B"); the script picks the printed unit. A peer of "-" means the
// figure stands alone; negative values are absent. The script marks a missed aim.
struct TLinha {
  std::string Figura;
  std::string Unidade = "s";
  double Nosso = 0, NossoP99 = -1;
  std::string Par = "-";
  double DoPar = -1, DoParP99 = -1;
  double Razao = -1;
  std::string Meta = "-";  // e.g. "<=1.05"
  std::string Nota;
};
void Emitir(const TLinha& linha);

// The ratio of two series measured round by round: the median of the per-round ratios, which
// cancels the drift of a shared machine better than the ratio of two medians.
double RazaoPorRodada(const std::vector<double>& nosso, const std::vector<double>& par);
// A row of our series against the peer's, measured round by round: medians, p99s and the
// per-round ratio.
TLinha LinhaPareada(std::string figura, const std::vector<double>& nosso, std::string par,
                    const std::vector<double>& doPar);

// Current VmHWM and VmRSS of a process in bytes (pid 0: this process). -1 when unreadable.
struct TMemoria {
  int64_t Pico = -1;
  int64_t Residente = -1;
};
TMemoria LerMemoria(pid_t pid);

// Every living descendant of `raiz` (children, their children...), with its command name.
struct TProcesso {
  pid_t Pid = 0;
  std::string Nome;  // /proc/<pid>/comm
};
std::vector<TProcesso> Descendentes(pid_t raiz);
