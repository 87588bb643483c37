#pragma once
// Every file the program writes (pages, edited scripts, the window layout, saved output) is
// replaced whole or not at all: the bytes go to a new file in the same folder, are flushed to
// disk, and that file is renamed over the old one. A reader never sees half a file, a failure
// or a crash leaves the old file as it was, and nothing temporary stays behind.
#include <stdexcept>
#include <string>
#include <string_view>

// Where a write failed: the file could not be made at its name (the folder is missing or
// read-only, a folder stands in its place), or its bytes could not be written (disk full).
enum class TEtapaGravacao { Criar, Gravar };

// what() is the system's reason (strerror); the caller says which file and what it was for.
class TErroGravarArquivo : public std::runtime_error {
 public:
  TErroGravarArquivo(TEtapaGravacao etapa, int codigo);
  TEtapaGravacao Etapa() const { return etapa_; }
  int Codigo() const { return codigo_; }

 private:
  TEtapaGravacao etapa_;
  int codigo_;
};

// A symbolic link at the file's name: Substituir replaces the link itself by a regular file
// (its target is never written: files of the program's own folders); Seguir writes the file
// the link names, as the user means when choosing a name in a dialog.
enum class TLinkNoDestino { Substituir, Seguir };

// Moves whatever stands at `caminho` (a file, a link: the link itself) to the first free name
// of `caminho`.bak, `caminho`.2.bak, ... and returns that name; an existing file there is never
// replaced. Raises TErroGravarArquivo (Criar) when it cannot be moved.
std::string GuardarAParte(const std::string& caminho);

// Disco: the bytes and the rename reach the disk before it returns (a power cut leaves the old
// file or the new). Processo: the same replacement without waiting for the disk, for a file
// rewritten often while work goes on (a run's metadata): it survives the program's crash,
// whole or not at all, but not the machine's.
enum class TDurabilidade { Disco, Processo };

// Replaces the file at `caminho` by one holding `dados`. A new file gets the mode a plain
// create would give it (0666 less the umask); a replaced one keeps its mode. Raises
// TErroGravarArquivo.
void GravarArquivo(const std::string& caminho, std::string_view dados,
                   TLinkNoDestino link = TLinkNoDestino::Substituir,
                   TDurabilidade durabilidade = TDurabilidade::Disco);

// Every byte of `dados` to `fd`, going on after short writes and EINTR; false with errno set
// (EIO when nothing more is taken). write(2) only, so a signal handler may call it.
bool EscreverTudo(int fd, std::string_view dados) noexcept;
