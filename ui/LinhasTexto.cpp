#include "LinhasTexto.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "Gravacao.h"

namespace {

std::string Motivo(int codigo) { return codigo ? std::strerror(codigo) : "erro de entrada e saída"; }

std::runtime_error ErroAbrir(const std::string& caminho, int codigo) {
  return std::runtime_error("Não foi possível abrir o arquivo \"" + caminho + "\": " + Motivo(codigo));
}

}  // namespace

std::vector<std::string> DividirLinhas(std::string_view texto) {
  std::vector<std::string> linhas;
  size_t inicio = 0;
  while (inicio < texto.size()) {
    const size_t fim = texto.find_first_of("\r\n", inicio);
    if (fim == std::string_view::npos) {
      linhas.emplace_back(texto.substr(inicio));
      break;
    }
    linhas.emplace_back(texto.substr(inicio, fim - inicio));
    inicio = fim + 1;
    if (texto[fim] == '\r' && inicio < texto.size() && texto[inicio] == '\n') ++inicio;
  }
  return linhas;
}

std::string LerBytes(const std::string& caminho) {
  std::error_code erro;
  // A folder opens fine as a stream on Linux and then reads nothing; it is no file to read.
  if (std::filesystem::is_directory(caminho, erro)) throw ErroAbrir(caminho, EISDIR);
  errno = 0;
  std::ifstream entrada(caminho, std::ios::binary);
  if (!entrada) throw ErroAbrir(caminho, errno);
  std::string dados{std::istreambuf_iterator<char>(entrada), std::istreambuf_iterator<char>()};
  if (entrada.bad()) throw ErroAbrir(caminho, errno);
  return dados;
}

std::vector<std::string> LerLinhas(const std::string& caminho) { return DividirLinhas(LerBytes(caminho)); }

std::string JuntarLinhas(const std::vector<std::string>& linhas) {
  std::string dados;
  for (const auto& linha : linhas) {
    dados += linha;
    dados += "\r\n";
  }
  return dados;
}

void GravarLinhas(const std::string& caminho, const std::vector<std::string>& linhas) {
  try {
    GravarArquivo(caminho, JuntarLinhas(linhas));
  } catch (const TErroGravarArquivo& e) {
    const char* acao = e.Etapa() == TEtapaGravacao::Criar ? "criar" : "gravar";
    throw std::runtime_error(std::string("Não foi possível ") + acao + " o arquivo \"" + caminho + "\": " + e.what());
  }
}
