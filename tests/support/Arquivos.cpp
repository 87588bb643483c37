#include "Arquivos.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

TPastaTemporaria::TPastaTemporaria() {
  std::string modelo = (std::filesystem::temp_directory_path() / "ondrix-teste-XXXXXX").string();
  if (!mkdtemp(modelo.data())) throw std::runtime_error("teste: mkdtemp falhou");
  caminho_ = modelo + "/";
}

TPastaTemporaria::~TPastaTemporaria() {
  std::error_code ignorado;
  std::filesystem::remove_all(caminho_, ignorado);
}

std::string LerArquivo(const std::filesystem::path& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  if (!f) throw std::runtime_error("teste: não abre " + caminho.string());
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string LerArquivoSeHouver(const std::filesystem::path& caminho) {
  std::error_code erro;
  if (!std::filesystem::exists(caminho, erro)) return {};
  return LerArquivo(caminho);
}

void EscreverArquivo(const std::filesystem::path& caminho, const std::string& conteudo) {
  std::ofstream f(caminho, std::ios::binary | std::ios::trunc);
  f << conteudo;
  f.flush();
  if (!f) throw std::runtime_error("teste: não grava " + caminho.string());
}
