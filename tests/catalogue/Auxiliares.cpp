/*
 * Makes and inspects the files the tests work on: temporary folders, zip archives and whole-file
 * contents. The archive helpers call libzip directly instead of TArquivoZip, so the class is
 * measured against an independent writer and reader. Failures they detect are thrown as
 * std::runtime_error, which stops a test whose setup went wrong; only the folder's destructor
 * keeps quiet.
 */
#include "Auxiliares.h"

#include <stdlib.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

TPastaTemporaria::TPastaTemporaria() {
  std::string modelo = (std::filesystem::temp_directory_path() / "ondrix-catalogo-XXXXXX").string();
  // mkdtemp writes the unique name over the X's in place, so `modelo` names the real folder only
  // after this call.
  if (!mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp falhou");
  caminho_ = modelo + "/";
}

TPastaTemporaria::~TPastaTemporaria() {
  // The overload taking an error code keeps a failed removal from throwing out of a destructor.
  std::error_code ignorado;
  std::filesystem::remove_all(caminho_, ignorado);
}

void EscreverZip(const std::string& caminho, const std::vector<TMembro>& membros, bool comprimir) {
  int codigo = 0;
  zip_t* zip = zip_open(caminho.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &codigo);
  if (!zip) throw std::runtime_error("zip_open falhou: " + caminho);
  for (const auto& [nome, conteudo] : membros) {
    // The buffer is read at zip_close; the vector outlives it.
    zip_source_t* fonte = zip_source_buffer(zip, conteudo.data(), conteudo.size(), 0);
    // On success the archive takes ownership of the source; on failure it stays with the caller,
    // hence the zip_source_free below.
    const zip_int64_t indice = fonte ? zip_file_add(zip, nome.c_str(), fonte, ZIP_FL_ENC_RAW) : -1;
    if (indice < 0) {
      // Copied before zip_discard, which frees the archive that owns the text.
      std::string texto = zip_strerror(zip);
      if (fonte) zip_source_free(fonte);
      zip_discard(zip);
      throw std::runtime_error("zip_file_add(" + nome + "): " + texto);
    }
    if (!comprimir) zip_set_file_compression(zip, static_cast<zip_uint64_t>(indice), ZIP_CM_STORE, 0);
  }
  // A failed zip_close leaves the archive open, so it still has to be discarded.
  if (zip_close(zip) != 0) {
    std::string texto = zip_strerror(zip);
    zip_discard(zip);
    throw std::runtime_error("zip_close: " + texto);
  }
}

std::vector<TMembro> LerZip(const std::string& caminho) {
  int codigo = 0;
  // ZIP_CHECKCONS adds stricter consistency checks, so a badly formed archive fails to open.
  zip_t* zip = zip_open(caminho.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &codigo);
  if (!zip) throw std::runtime_error("zip_open falhou: " + caminho);
  std::vector<TMembro> membros;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
    std::string conteudo(st.size, '\0');
    zip_file_t* f = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    // A short read counts as failure; an empty member passes, as 0 bytes are asked for and 0
    // returned.
    if (!f || zip_fread(f, conteudo.data(), conteudo.size()) != static_cast<zip_int64_t>(conteudo.size())) {
      zip_discard(zip);
      throw std::runtime_error("leitura falhou: " + caminho);
    }
    zip_fclose(f);
    membros.emplace_back(st.name, std::move(conteudo));
  }
  zip_discard(zip);
  return membros;
}

std::string LerArquivo(const std::string& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  if (!f) throw std::runtime_error("não abre: " + caminho);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void EscreverArquivo(const std::string& caminho, const std::string& conteudo) {
  std::ofstream f(caminho, std::ios::binary | std::ios::trunc);
  f << conteudo;
  if (!f) throw std::runtime_error("não grava: " + caminho);
}
