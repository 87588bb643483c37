#include "BloqueioPasta.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

TBloqueioPasta::TBloqueioPasta(const std::string& pasta) : arquivo_(pasta + NomeArquivo) {
  // Never through a link: creating the file must not create or touch one elsewhere. Not
  // inherited by R's host or anything else the program starts, which could outlive it.
  const int modo = O_CLOEXEC | O_NOFOLLOW;
  bool gravavel = true;
  fd_ = ::open(arquivo_.c_str(), O_RDWR | O_CREAT | modo, 0644);
  if (fd_ < 0 && (errno == EACCES || errno == EROFS)) {
    gravavel = false;
    fd_ = ::open(arquivo_.c_str(), O_RDONLY | modo);  // flock needs no write access
  }
  if (fd_ < 0) {
    motivo_ = std::strerror(errno);
    return;
  }
  int r;
  do r = ::flock(fd_, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  if (r != 0) {
    if (errno == EWOULDBLOCK) {
      estado_ = TEstado::Ocupado;
      char texto[32] = {};
      if (::pread(fd_, texto, sizeof texto - 1, 0) > 0) dono_ = std::strtol(texto, nullptr, 10);
    } else {
      motivo_ = std::strerror(errno);
    }
    ::close(std::exchange(fd_, -1));
    return;
  }
  estado_ = TEstado::Obtido;
  // Who holds it, for the other program's message; the lock, not this text, is what counts.
  if (gravavel) {
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd_, 0) == 0) {
      [[maybe_unused]] const ssize_t escrito = ::pwrite(fd_, pid.data(), pid.size(), 0);
    }
  }
}

TBloqueioPasta::~TBloqueioPasta() {
  // Closing releases the lock; the file stays, an unlocked file blocks nobody.
  if (fd_ >= 0) ::close(fd_);
}
