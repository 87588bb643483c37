#pragma once
// Files for tests: a fresh folder per test, whole-file reads and writes.
#include <filesystem>
#include <string>

// A unique folder under the system's temporary folder, removed with everything in it.
class TPastaTemporaria {
 public:
  TPastaTemporaria();
  ~TPastaTemporaria();
  TPastaTemporaria(const TPastaTemporaria&) = delete;
  TPastaTemporaria& operator=(const TPastaTemporaria&) = delete;
  const std::string& Caminho() const { return caminho_; }  // ends with '/'

 private:
  std::string caminho_;
};

// The whole file; throws when it cannot be opened.
std::string LerArquivo(const std::filesystem::path& caminho);
// The whole file, or "" when there is none (for checks that a file was not written).
std::string LerArquivoSeHouver(const std::filesystem::path& caminho);
// Replaces the file with `conteudo`; throws when the write fails.
void EscreverArquivo(const std::filesystem::path& caminho, const std::string& conteudo);
