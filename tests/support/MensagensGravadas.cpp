#include "MensagensGravadas.h"

void PrintTo(const TCaixa& caixa, std::ostream* os) {
  *os << (caixa.tipo == TTipoMensagem::Erro ? "Erro: " : "Informação: ") << caixa.texto;
}

TMensagensGravadas::TMensagensGravadas(std::function<bool()> janelaVisivel) : janelaVisivel_(std::move(janelaVisivel)) {
  DefinirMensagens(this);
}

TMensagensGravadas::~TMensagensGravadas() { DefinirMensagens(nullptr); }

void TMensagensGravadas::Mostrar(TTipoMensagem tipo, const std::string& texto) {
  caixas.push_back({tipo, texto, janelaVisivel_ && janelaVisivel_()});
}

std::vector<std::string> TMensagensGravadas::Textos() const {
  std::vector<std::string> textos;
  for (const auto& c : caixas) textos.push_back(c.texto);
  return textos;
}
