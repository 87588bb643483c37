#pragma once
// The record kept beside an extraction folder (PastaTemp + "n.extracao") of what the last full
// extraction of a package left there, so an unchanged archive is not inflated again. Any doubt
// means a full extraction: a missing or damaged record, a record of another format, an archive
// that is not the same file with the same bytes at the end (size, modification and change times,
// device and inode, a hash of its central directory), other extraction limits, a member missing
// or not the regular file of the size and times it was written with. What is on disk is then
// what extracting would leave.
// The record also keeps what the load derived from those members (the index's bytes, the text
// of the documentation), so an unchanged package needs no reading of them; it is only taken from
// members whose file had the recorded size and times when it was read.
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LimitesExtracao.h"

// What identifies an archive's file and its bytes.
struct TAssinaturaArquivo {
  uint64_t Dispositivo = 0, Inode = 0, Tamanho = 0;
  int64_t Modificado = 0, Alterado = 0;  // st_mtim and st_ctim, in nanoseconds
  std::string Resumo;                    // SHA-256 of the central directory to the end of the file, hex
  bool operator==(const TAssinaturaArquivo&) const = default;
};

// The identity of the archive at `caminho`; nothing when it cannot be read or has no end record
// pointing at a central directory.
std::optional<TAssinaturaArquivo> IdentificarArquivo(const std::string& caminho);

struct TMembroExtraido {
  std::string Nome;  // the name in the folder
  uint64_t Tamanho = 0;
  int64_t Modificado = 0, Alterado = 0;  // st_mtim and st_ctim, in nanoseconds
  bool operator==(const TMembroExtraido&) const = default;
};

struct stat;

struct TRegistroExtracao {
  std::string Pacote;   // the package's file name
  std::string Arquivo;  // the archive's path
  TAssinaturaArquivo Identidade;
  uint64_t LimiteMembro = 0, LimitePacote = 0, LimiteRazao = 0;
  std::vector<TMembroExtraido> Membros;
  // The bytes of the member "index" as the load read them.
  std::optional<std::string> Indice;
  // The documentation member the index names (`Caminho`, as the index writes it) and its text
  // as the search index takes it.
  struct TDocumento {
    std::string Caminho;
    QString Texto;
    bool operator==(const TDocumento&) const = default;
  };
  std::optional<TDocumento> Documento;

  // True when `st` (of a file just read) is the recorded member `nome`, unchanged: what was read
  // from it may be kept with the record.
  bool MembroIgual(std::string_view nome, const struct stat& st) const;

  // The record's file in the folder `temp` (a descriptor) for the extraction folder `numero`.
  static std::string NomeArquivo(const std::string& numero) { return numero + ".extracao"; }
  // Nothing when missing, unreadable, too large or damaged (its own checksum fails).
  static std::optional<TRegistroExtracao> Ler(int temp, const std::string& numero);
  // Written under a temporary name and renamed; false when it could not be (no record then).
  bool Gravar(int temp, const std::string& numero) const;
  static void Remover(int temp, const std::string& numero);

  std::string Serializar() const;
  static std::optional<TRegistroExtracao> Desserializar(std::string_view texto);
};

// The record of the extraction folder `numero` in the folder open at `temp` (PastaTemp, opened
// without following a link) when that folder already holds what a full extraction of the
// archive would leave: the record is there and agrees with the archive, the package, the limits
// and every member in the folder. Nothing otherwise. Reads only; nothing is written.
std::optional<TRegistroExtracao> ExtracaoEmDia(int temp, const std::string& numero, const std::string& pacote,
                                               const std::string& arquivo, const TLimitesExtracao& limites);

// After a full extraction into the folder open at `pasta`: the record of it (the members are
// the bare names written, in any order, repeated or not), or nothing when the archive or a
// member can no longer be identified.
std::optional<TRegistroExtracao> RegistrarExtracao(int pasta, const std::string& pacote, const std::string& arquivo,
                                                   const TLimitesExtracao& limites,
                                                   const std::vector<std::string>& membros,
                                                   const std::optional<TAssinaturaArquivo>& identidade);
