#pragma once
// The extraction folders are the program's own: each is worked on through a descriptor of the
// real folder, so a link planted in its place, or in place of a member, is never followed.
#include <string>

// Owns one descriptor; -1 for none.
class TDescritor {
 public:
  explicit TDescritor(int fd = -1) : fd_(fd) {}
  ~TDescritor();
  TDescritor(TDescritor&& outro) noexcept : fd_(outro.fd_) { outro.fd_ = -1; }
  TDescritor& operator=(TDescritor&& outro) noexcept;
  TDescritor(const TDescritor&) = delete;
  TDescritor& operator=(const TDescritor&) = delete;
  int get() const { return fd_; }
  // close(2)'s result; the descriptor is gone either way.
  int Fechar();

 private:
  int fd_;
};

// The folder `nome` inside the folder `pai` (a descriptor, or AT_FDCWD), made a real folder:
// a link (dangling or not), a file or anything else but a folder at that name is removed (the
// link itself, never its target) and the folder made. A descriptor of it, or -1 with errno.
int AbrirPastaReal(int pai, const std::string& nome);

// Removes `nome` inside `pai` with everything below it, following no link. 0, or -1 with errno
// of the first failure (what could be removed is gone).
int RemoverArvore(int pai, const std::string& nome);
