#pragma once
// Writes a new archive for a test (replacing any file at `caminho`): member names taken as raw
// bytes, a name given twice keeps the last contents.
#include <zip.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

inline void EscreverZipDeTeste(const std::string& caminho,
                               const std::vector<std::pair<std::string, std::string>>& membros) {
  int codigo = 0;
  zip_t* zip = zip_open(caminho.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &codigo);
  if (!zip) throw std::runtime_error("teste: zip_open " + caminho);
  for (const auto& [nome, dados] : membros) {
    // The archive copies the bytes at close; the strings outlive it.
    zip_source_t* fonte = zip_source_buffer(zip, dados.data(), dados.size(), 0);
    if (!fonte || zip_file_add(zip, nome.c_str(), fonte, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE) < 0) {
      if (fonte) zip_source_free(fonte);
      zip_discard(zip);
      throw std::runtime_error("teste: zip_file_add " + nome);
    }
  }
  if (zip_close(zip) != 0) {
    zip_discard(zip);
    throw std::runtime_error("teste: zip_close " + caminho);
  }
}
