// A reader of our own rather than inih: Debian's inih has inline ';' comments, '#' comment
// lines, ':' as a second separator, multi-line values and a line limit compiled in, and each
// of them reads some index files differently from the Windows reader.
#include "LeitorIni.h"

#include <cstdio>
#include <map>

#include "Texto.h"

namespace {

std::string_view SemAspas(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

struct TLeitorIni::Dados {
  struct TSecao {
    std::map<std::string, std::string> valores;  // folded key name -> value
    std::vector<std::pair<std::string, std::string>> ordem;  // key as first written, value
  };
  std::map<std::string, TSecao> secoes;  // folded section name
  std::vector<std::string> cabecalhos;
};

TLeitorIni TLeitorIni::DoTexto(std::string_view texto) {
  auto dados = std::make_shared<Dados>();
  if (texto.substr(0, 3) == "\xEF\xBB\xBF") texto.remove_prefix(3);

  Dados::TSecao* secao = nullptr;  // keys before any section are not read
  while (!texto.empty()) {
    const auto fim = texto.find('\n');
    std::string_view linha = Aparar(texto.substr(0, fim));
    texto.remove_prefix(fim == std::string_view::npos ? texto.size() : fim + 1);

    if (linha.empty() || linha.front() == ';') continue;
    if (linha.front() == '[') {
      const auto fecha = linha.rfind(']');
      if (fecha == std::string_view::npos) continue;  // not a header: ignored
      const std::string_view nome = Aparar(linha.substr(1, fecha - 1));
      dados->cabecalhos.emplace_back(nome);
      secao = &dados->secoes[MaiusculasAscii(nome)];
      continue;
    }
    const auto igual = linha.find('=');
    if (!secao || igual == std::string_view::npos) continue;
    const std::string_view chave = Aparar(linha.substr(0, igual));
    if (chave.empty()) continue;
    // emplace keeps the first occurrence of a key.
    std::string valor(SemAspas(Aparar(linha.substr(igual + 1))));
    if (secao->valores.emplace(MaiusculasAscii(chave), valor).second) secao->ordem.emplace_back(chave, std::move(valor));
  }

  TLeitorIni leitor;
  leitor.dados_ = std::move(dados);
  return leitor;
}

TLeitorIni TLeitorIni::DoArquivo(const std::string& caminho) {
  std::string texto;
  if (std::FILE* arquivo = std::fopen(caminho.c_str(), "rb")) {
    char bloco[16 * 1024];
    for (size_t n; (n = std::fread(bloco, 1, sizeof bloco, arquivo)) > 0;) texto.append(bloco, n);
    if (std::ferror(arquivo)) texto.clear();  // unreadable (a folder, say): empty
    std::fclose(arquivo);
  }
  return DoTexto(texto);
}

std::string TLeitorIni::Ler(std::string_view secao, std::string_view chave, std::string_view padrao) const {
  if (dados_) {
    const auto s = dados_->secoes.find(MaiusculasAscii(secao));
    if (s != dados_->secoes.end()) {
      const auto k = s->second.valores.find(MaiusculasAscii(chave));
      if (k != s->second.valores.end()) return k->second;
    }
  }
  return std::string(padrao);
}

const std::vector<std::string>& TLeitorIni::Secoes() const {
  static const std::vector<std::string> nenhuma;
  return dados_ ? dados_->cabecalhos : nenhuma;
}

std::vector<std::pair<std::string, std::string>> TLeitorIni::Valores(std::string_view secao) const {
  if (dados_)
    if (const auto s = dados_->secoes.find(MaiusculasAscii(secao)); s != dados_->secoes.end()) return s->second.ordem;
  return {};
}
