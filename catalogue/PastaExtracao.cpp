#include "PastaExtracao.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

TDescritor::~TDescritor() {
  if (fd_ >= 0) ::close(fd_);
}

TDescritor& TDescritor::operator=(TDescritor&& outro) noexcept {
  if (this != &outro) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = outro.fd_;
    outro.fd_ = -1;
  }
  return *this;
}

int TDescritor::Fechar() {
  const int r = fd_ >= 0 ? ::close(fd_) : 0;
  fd_ = -1;
  return r;
}

int AbrirPastaReal(int pai, const std::string& nome) {
  struct stat st {};
  if (::fstatat(pai, nome.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
    if (::unlinkat(pai, nome.c_str(), 0) != 0) return -1;
  }
  if (::mkdirat(pai, nome.c_str(), 0777) != 0 && errno != EEXIST) return -1;
  // Whatever took the name between the two calls is not followed either.
  return ::openat(pai, nome.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

namespace {

// Empties the folder open at `fd`; 0 or the first errno.
int Esvaziar(int fd) {
  const int copia = ::dup(fd);
  if (copia < 0) return errno;
  DIR* d = ::fdopendir(copia);
  if (!d) {
    const int e = errno;
    ::close(copia);
    return e;
  }
  std::vector<std::string> nomes;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") nomes.push_back(n);
  }
  ::closedir(d);
  int primeiro = 0;
  for (const auto& n : nomes)
    if (RemoverArvore(fd, n) != 0 && primeiro == 0) primeiro = errno;
  return primeiro;
}

}  // namespace

int RemoverArvore(int pai, const std::string& nome) {
  if (::unlinkat(pai, nome.c_str(), 0) == 0 || errno == ENOENT) return 0;
  if (errno != EISDIR && errno != EPERM) return -1;  // EPERM: what Linux says for a folder
  TDescritor pasta(::openat(pai, nome.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (pasta.get() < 0) return -1;
  const int erro = Esvaziar(pasta.get());
  pasta.Fechar();
  const int r = ::unlinkat(pai, nome.c_str(), AT_REMOVEDIR);
  if (erro != 0) {
    errno = erro;  // the cause, not the ENOTEMPTY that follows from it
    return -1;
  }
  return r;
}
