#pragma once
// The zip layer: the little the program needs of a package archive. Every libzip failure
// becomes a std::runtime_error carrying libzip's text.
#include <memory>
#include <string>

class TArquivoZip {
 public:
  // Opens an existing archive. Raises when it cannot be opened or is not a zip archive.
  explicit TArquivoZip(const std::string& caminho);
  ~TArquivoZip();
  TArquivoZip(const TArquivoZip&) = delete;
  TArquivoZip& operator=(const TArquivoZip&) = delete;

  // Extracts every member into `pasta` (which must exist) under its bare name, the part after
  // the last '/' or '\', overwriting. Folder entries and names that are empty, "." or ".." are
  // skipped, so nothing lands outside `pasta`. Raises when a member cannot be read or written.
  void ExtrairTudo(const std::string& pasta);

  // Stores the file `arquivo` under its bare name, replacing a member of that name, deflated at
  // level 9, and writes the archive. The archive file is replaced atomically: when this raises,
  // the archive on disk is as it was.
  void Adicionar(const std::string& arquivo);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
