#include "Fotografia.h"

#include <filesystem>
#include <system_error>

#include "Arquivos.h"

namespace fs = std::filesystem;

std::map<std::string, std::string> Fotografia(const std::string& raiz) {
  std::map<std::string, std::string> foto;
  for (const auto& e : fs::recursive_directory_iterator(raiz)) {
    // lexically: fs::relative would resolve a link to its target and file it under that name.
    const std::string relativo = e.path().lexically_relative(raiz).string();
    const auto estado = e.symlink_status();
    if (fs::is_symlink(estado))
      foto[relativo] = "l:" + fs::read_symlink(e.path()).string();
    else if (fs::is_directory(estado))
      foto[relativo] = "d";
    else if (fs::is_regular_file(estado))
      foto[relativo] = "f:" + LerArquivo(e.path().string());
    else
      foto[relativo] = "o";  // a pipe or a device: reading it could hang
  }
  return foto;
}

std::vector<std::string> Diferencas(const std::map<std::string, std::string>& antes,
                                    const std::map<std::string, std::string>& depois) {
  std::vector<std::string> mudou;
  for (const auto& [caminho, valor] : depois) {
    const auto a = antes.find(caminho);
    if (a == antes.end() || a->second != valor) mudou.push_back(caminho);
  }
  for (const auto& [caminho, valor] : antes)
    if (!depois.count(caminho)) mudou.push_back(caminho);
  return mudou;
}

std::vector<std::string> Entradas(const TAtalhos& atalhos) {
  std::vector<std::string> linhas;
  for (const auto& s : atalhos.Secoes.Itens)
    for (const auto& l : s->Itens)
      linhas.push_back(s->Nome + " | " + l->Nome + " | " + l->Arquivo + " | " + l->Documento + " | " +
                       l->Pacote + " | " + l->Pasta);
  return linhas;
}

std::vector<std::string> MensagensDe(const TMensagensGravadas& mensagens, const std::string& pacote) {
  const std::string prefixo = "Não foi possível carregar plugin \"" + pacote + "\": ";
  std::vector<std::string> textos;
  for (const auto& c : mensagens.caixas)
    if (c.texto.rfind(prefixo, 0) == 0) textos.push_back(c.texto.substr(prefixo.size()));
  return textos;
}
