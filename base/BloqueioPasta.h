#pragma once
// One set of folders, one program writing in them. Two programs extracting into the same
// extraction folders lose packages and delete each other's files, so the first takes an
// advisory lock (flock) on a file in PastaConfiguracao (the program folder when portable, the
// user's configuration folder when installed) and holds it for its whole life; the
// system drops it when the process ends, however it ends, so a crash leaves nothing that blocks.
#include <string>

// How a program uses its folder: the lock's owner writes; another may only read it as it is.
enum class TAcessoPasta { Escrita, SomenteLeitura };

class TBloqueioPasta {
 public:
  enum class TEstado {
    Obtido,       // this process holds the lock
    Ocupado,      // another process holds it
    Indisponivel  // the lock file cannot be opened (a read-only folder, say): nothing to coordinate
  };

  static constexpr const char* NomeArquivo = "ondrix.lock";

  // Tries once, without waiting, on `pasta` + NomeArquivo (`pasta` ends with '/'). Never raises.
  explicit TBloqueioPasta(const std::string& pasta);
  ~TBloqueioPasta();
  TBloqueioPasta(const TBloqueioPasta&) = delete;
  TBloqueioPasta& operator=(const TBloqueioPasta&) = delete;

  TEstado Estado() const { return estado_; }
  const std::string& Arquivo() const { return arquivo_; }
  // When Ocupado: the holder's process id as it wrote it in the file, or 0 when unknown.
  long Dono() const { return dono_; }
  // When Indisponivel: the system's reason.
  const std::string& Motivo() const { return motivo_; }

 private:
  std::string arquivo_;
  int fd_ = -1;
  TEstado estado_ = TEstado::Indisponivel;
  long dono_ = 0;
  std::string motivo_;
};
