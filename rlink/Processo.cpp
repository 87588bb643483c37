#include "Processo.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

using Relogio = std::chrono::steady_clock;

int MsAte(Relogio::time_point ate) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(ate - Relogio::now()).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, 1 << 30));
}

// Whether any process other than a zombie is in group `grupo`: the kernel offers no count of a
// group's members, and kill(-grupo, 0) also answers for the zombie we hold.
bool GrupoTemVivos(pid_t grupo) {
  DIR* d = opendir("/proc");
  if (!d) return true;
  bool vivo = false;
  while (dirent* e = readdir(d)) {
    const char* nome = e->d_name;
    if (*nome < '1' || *nome > '9') continue;
    char caminho[300];
    snprintf(caminho, sizeof caminho, "/proc/%s/stat", nome);
    int fd = open(caminho, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) continue;
    buf[n] = 0;
    // "pid (comm) S ppid pgrp ...": comm may hold anything, so parse after the last ')'.
    const char* fim = strrchr(buf, ')');
    if (!fim) continue;
    char estado = 0;
    int pai = 0, pgrp = 0;
    if (sscanf(fim + 1, " %c %d %d", &estado, &pai, &pgrp) != 3) continue;
    if (pgrp == grupo && estado != 'Z' && estado != 'X') {
      vivo = true;
      break;
    }
  }
  closedir(d);
  return vivo;
}

}  // namespace

TProcesso::~TProcesso() {
  if (pid_ > 0) Encerrar(std::chrono::milliseconds(0));
}

bool TProcesso::Iniciar(const std::vector<std::string>& argv, const std::vector<std::string>& ambiente,
                        const std::vector<std::pair<int, int>>& descritores, std::string& erro) {
  if (pid_ > 0) Encerrar(std::chrono::milliseconds(0));
  if (argv.empty()) {
    erro = "nothing to run";
    return false;
  }
  // Everything the child needs is built before fork: after it only async-signal-safe calls.
  std::vector<std::string> args = argv, env = ambiente;
  std::vector<char*> argvC, envC;
  for (auto& s : args) argvC.push_back(s.data());
  argvC.push_back(nullptr);
  for (auto& s : env) envC.push_back(s.data());
  envC.push_back(nullptr);
  const std::string falhaExec = "cannot run " + argv[0] + ": ";
  int maiorDestino = 2;
  for (const auto& [origem, destino] : descritores) maiorDestino = std::max(maiorDestino, destino);
  std::vector<int> elevados(descritores.size(), -1);
  const int acima = maiorDestino + 1;

  const pid_t pai = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    erro = std::string("fork: ") + strerror(errno);
    return false;
  }
  if (pid == 0) {
    // Own process group, so an interrupt reaches R and what it started, and nothing else.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != pai) _exit(127);
    sigset_t vazio;
    sigemptyset(&vazio);
    sigprocmask(SIG_SETMASK, &vazio, nullptr);
    struct sigaction padrao;
    memset(&padrao, 0, sizeof padrao);
    padrao.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
      if (s != SIGKILL && s != SIGSTOP) sigaction(s, &padrao, nullptr);
    // Lift the sources clear of every destination before placing them there.
    for (size_t i = 0; i < descritores.size(); ++i) {
      elevados[i] = fcntl(descritores[i].first, F_DUPFD, acima);
      if (elevados[i] < 0) _exit(127);
    }
    for (size_t i = 0; i < descritores.size(); ++i)
      if (dup2(elevados[i], descritores[i].second) < 0) _exit(127);
    // Whatever is not placed is closed, so the child holds none of the program's descriptors.
    for (int fd = 0; fd < acima; ++fd) {
      bool colocado = false;
      for (const auto& d : descritores) colocado = colocado || d.second == fd;
      if (!colocado) close(fd);
    }
    if (syscall(SYS_close_range, acima, ~0U, 0) != 0)
      for (int fd = acima; fd < 4096; ++fd) close(fd);
    execve(argvC[0], argvC.data(), envC.data());
    int e = errno;
    ssize_t r = write(2, falhaExec.data(), falhaExec.size());
    const char* m = strerror(e);
    r = write(2, m, strlen(m));
    (void)r;
    _exit(127);
  }
  // Also here, so a signal to the group right after fork cannot miss the child.
  setpgid(pid, pid);
  pid_ = pid;
  status_ = 0;
  // Through syscall: the wrapper in Debian 12's headers lacks C linkage for C++.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd_ >= 0) fcntl(pidfd_, F_SETFD, FD_CLOEXEC);
  return true;
}

bool TProcesso::Saiu() {
  if (pid_ <= 0) return true;
  siginfo_t info;
  memset(&info, 0, sizeof info);
  // WNOWAIT: the zombie stays, and with it the group's number.
  while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) < 0)
    if (errno != EINTR) return true;
  return info.si_pid == pid_;
}

void TProcesso::Sinalizar(int sinal) {
  if (pid_ > 0) kill(-pid_, sinal);
}

bool TProcesso::AguardarSaida(Relogio::time_point ate, const TEspera& espera) {
  for (;;) {
    if (pid_ <= 0 || Saiu()) return true;
    const int ms = MsAte(ate);
    if (ms <= 0) return false;
    if (espera) {
      espera(pidfd_);
    } else if (pidfd_ >= 0) {
      pollfd p{pidfd_, POLLIN, 0};
      poll(&p, 1, ms);
    } else {
      poll(nullptr, 0, std::min(ms, 5));
    }
  }
}

void TProcesso::EncerrarRestoDoGrupo(const TEspera& espera) {
  if (pid_ <= 0) return;
  if (GrupoTemVivos(pid_)) {
    kill(-pid_, SIGTERM);
    kill(-pid_, SIGCONT);
    const auto ate = Relogio::now() + GracaDoGrupo;
    while (pid_ > 0 && GrupoTemVivos(pid_) && Relogio::now() < ate) {
      if (espera)
        espera(-1);
      else
        poll(nullptr, 0, 10);
    }
  }
  // Also when none seemed alive: a member may have forked since the look.
  if (pid_ > 0) kill(-pid_, SIGKILL);
}

void TProcesso::Recolher() {
  if (pid_ <= 0) return;
  int status = 0;
  pid_t r;
  while ((r = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  status_ = r == pid_ ? status : 0;
  pid_ = -1;
  if (pidfd_ >= 0) close(pidfd_);
  pidfd_ = -1;
}

int TProcesso::Encerrar(std::chrono::milliseconds prazo, const TEspera& espera) {
  if (pid_ <= 0) return status_;
  if (!AguardarSaida(Relogio::now() + prazo, espera)) {
    kill(-pid_, SIGTERM);
    kill(-pid_, SIGCONT);
    if (!AguardarSaida(Relogio::now() + GracaDoGrupo, espera)) return Matar();
  }
  EncerrarRestoDoGrupo(espera);
  Recolher();
  return status_;
}

int TProcesso::Matar() {
  if (pid_ <= 0) return status_;
  kill(-pid_, SIGKILL);
  Recolher();
  return status_;
}

std::string DescreverStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    int s = WTERMSIG(status);
    const char* nome = strsignal(s);
    return "killed by signal " + std::to_string(s) + (nome ? std::string(" (") + nome + ")" : "");
  }
  return "status " + std::to_string(status);
}
