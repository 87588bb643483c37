#include "Texto.h"

namespace {
char Maiuscula(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool Branco(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
}  // namespace

std::string MaiusculasAscii(std::string_view texto) {
  std::string s(texto);
  for (char& c : s) c = Maiuscula(c);
  return s;
}

bool IguaisSemCaixaAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Maiuscula(a[i]) != Maiuscula(b[i])) return false;
  return true;
}

std::string_view Aparar(std::string_view texto) {
  while (!texto.empty() && Branco(texto.front())) texto.remove_prefix(1);
  while (!texto.empty() && Branco(texto.back())) texto.remove_suffix(1);
  return texto;
}

std::string_view Extensao(std::string_view caminho) {
  const size_t barra = caminho.rfind('/');
  const std::string_view nome = barra == std::string_view::npos ? caminho : caminho.substr(barra + 1);
  const size_t ponto = nome.rfind('.');
  return ponto == std::string_view::npos ? std::string_view() : nome.substr(ponto);
}

bool TemExtensao(std::string_view caminho, std::string_view extensao) {
  return IguaisSemCaixaAscii(Extensao(caminho), extensao);
}
