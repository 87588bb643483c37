#include "Gravacao.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// A name beside the file's, hidden and unlikely to meet another writer's.
std::string NomeTemporario(const std::string& caminho) {
  static std::atomic<unsigned> contador{0};
  const size_t barra = caminho.rfind('/');
  const std::string pasta = barra == std::string::npos ? std::string() : caminho.substr(0, barra + 1);
  const std::string nome = barra == std::string::npos ? caminho : caminho.substr(barra + 1);
  const auto agora = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  return pasta + "." + nome + "." + std::to_string(getpid()) + "-" + std::to_string(contador++) + "-" +
         std::to_string(agora % 1000000007ULL) + ".tmp";
}

// The file a link names (resolved relative to the link's folder), or the path itself.
std::string Alvo(const std::string& caminho) {
  std::string atual = caminho;
  for (int saltos = 0; saltos < 40; ++saltos) {
    struct stat st;
    if (lstat(atual.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return atual;
    std::string destino(PATH_MAX, '\0');
    const ssize_t n = readlink(atual.c_str(), destino.data(), destino.size());
    if (n <= 0) return atual;
    destino.resize(static_cast<size_t>(n));
    if (destino.front() != '/') {
      const size_t barra = atual.rfind('/');
      if (barra != std::string::npos) destino = atual.substr(0, barra + 1) + destino;
    }
    atual = std::move(destino);
  }
  throw TErroGravarArquivo(TEtapaGravacao::Criar, ELOOP);
}

}  // namespace

bool EscreverTudo(int fd, std::string_view dados) noexcept {
  while (!dados.empty()) {
    const ssize_t n = ::write(fd, dados.data(), dados.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    dados.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

TErroGravarArquivo::TErroGravarArquivo(TEtapaGravacao etapa, int codigo)
    : std::runtime_error(codigo ? std::strerror(codigo) : "erro de entrada e saída"), etapa_(etapa), codigo_(codigo) {}

std::string GuardarAParte(const std::string& caminho) {
  int erro = EEXIST;
  for (int n = 1; n <= 1000 && erro == EEXIST; ++n) {
    const std::string reserva = caminho + (n == 1 ? "" : "." + std::to_string(n)) + ".bak";
    if (::renameat2(AT_FDCWD, caminho.c_str(), AT_FDCWD, reserva.c_str(), RENAME_NOREPLACE) == 0) return reserva;
    erro = errno;
    if (erro == EINVAL) {
      // A file system without RENAME_NOREPLACE: a hard link (of a link, the link itself) refuses
      // an existing name just the same.
      if (::linkat(AT_FDCWD, caminho.c_str(), AT_FDCWD, reserva.c_str(), 0) == 0) {
        ::unlink(caminho.c_str());
        return reserva;
      }
      erro = errno;
    }
  }
  throw TErroGravarArquivo(TEtapaGravacao::Criar, erro);
}

void GravarArquivo(const std::string& caminho, std::string_view dados, TLinkNoDestino link, TDurabilidade durabilidade) {
  const std::string destino = link == TLinkNoDestino::Seguir ? Alvo(caminho) : caminho;

  // What is there now: a folder is refused before anything is written; a file's mode is kept.
  mode_t modo = 0;
  bool existe = false;
  struct stat st;
  if (lstat(destino.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw TErroGravarArquivo(TEtapaGravacao::Criar, EISDIR);
    if (S_ISREG(st.st_mode)) {
      existe = true;
      modo = st.st_mode & 07777;
    }
  }

  std::string temporario;
  int fd = -1;
  for (int tentativa = 0; fd < 0; ++tentativa) {
    temporario = NomeTemporario(destino);
    // 0666 and no fchmod for a new file: the umask applies as for any file the user creates.
    fd = ::open(temporario.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || tentativa > 100)) throw TErroGravarArquivo(TEtapaGravacao::Criar, errno);
  }

  auto falhar = [&](TEtapaGravacao etapa, int codigo) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporario.c_str());
    throw TErroGravarArquivo(etapa, codigo);
  };
  if (existe && fchmod(fd, modo) != 0) falhar(TEtapaGravacao::Criar, errno);
  if (!EscreverTudo(fd, dados)) falhar(TEtapaGravacao::Gravar, errno);
  // On the disk before the name moves: after a crash the name holds the old file or the new.
  if (durabilidade == TDurabilidade::Disco && fsync(fd) != 0) falhar(TEtapaGravacao::Gravar, errno);
  const int fechou = ::close(fd);
  fd = -1;
  if (fechou != 0) falhar(TEtapaGravacao::Gravar, errno);
  if (::rename(temporario.c_str(), destino.c_str()) != 0) falhar(TEtapaGravacao::Criar, errno);
  if (durabilidade == TDurabilidade::Processo) return;

  // The rename itself made durable; a failure here leaves the new file in place all the same.
  const size_t barra = destino.rfind('/');
  const std::string pasta = barra == std::string::npos ? "." : destino.substr(0, barra + 1);
  const int dir = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    ::close(dir);
  }
}
