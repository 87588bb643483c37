#include "Zip.h"

#include <zip.h>

#include <stdexcept>

void EscreverZip(const std::string& caminho, const std::vector<TMembro>& membros, bool comprimir) {
  int codigo = 0;
  zip_t* zip = zip_open(caminho.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &codigo);
  if (!zip) throw std::runtime_error("teste: zip_open falhou: " + caminho);
  for (const auto& [nome, conteudo] : membros) {
    // The buffer is read at zip_close; the vector outlives it.
    zip_source_t* fonte = zip_source_buffer(zip, conteudo.data(), conteudo.size(), 0);
    const zip_int64_t indice =
        fonte ? zip_file_add(zip, nome.c_str(), fonte, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE) : -1;
    if (indice < 0) {
      std::string texto = zip_strerror(zip);
      if (fonte) zip_source_free(fonte);
      zip_discard(zip);
      throw std::runtime_error("teste: zip_file_add(" + nome + "): " + texto);
    }
    if (!comprimir) zip_set_file_compression(zip, static_cast<zip_uint64_t>(indice), ZIP_CM_STORE, 0);
  }
  if (zip_close(zip) != 0) {
    std::string texto = zip_strerror(zip);
    zip_discard(zip);
    throw std::runtime_error("teste: zip_close: " + texto);
  }
}

std::vector<TMembro> LerZip(const std::string& caminho) {
  int codigo = 0;
  zip_t* zip = zip_open(caminho.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &codigo);
  if (!zip) throw std::runtime_error("teste: zip_open falhou: " + caminho);
  std::vector<TMembro> membros;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
    std::string conteudo(st.size, '\0');
    zip_file_t* f = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    if (!f || zip_fread(f, conteudo.data(), conteudo.size()) != static_cast<zip_int64_t>(conteudo.size())) {
      if (f) zip_fclose(f);
      zip_discard(zip);
      throw std::runtime_error("teste: leitura falhou: " + caminho);
    }
    zip_fclose(f);
    membros.emplace_back(st.name, std::move(conteudo));
  }
  zip_discard(zip);
  return membros;
}
