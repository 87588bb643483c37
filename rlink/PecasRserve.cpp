#include "PecasRserve.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

using T = qap::TValor::TTipo;

[[noreturn]] void Recusar(const std::string& motivo) { throw std::runtime_error(motivo); }

// The one string of `v`, or nothing for NA; anything else is refused.
std::optional<std::string> Texto1(const qap::TValor& v, const char* nome) {
  if (v.tipo != T::Textos || v.textos.size() != 1) Recusar(std::string(nome) + " não é um texto");
  return v.textos[0];
}

const std::vector<std::optional<std::string>>& Textos(const qap::TValor& v, const char* nome) {
  if (v.tipo != T::Textos) Recusar(std::string(nome) + " não são textos");
  return v.textos;
}

// R's NA_real_: a NaN whose low word is 1954 (a plain NaN is a number, shown as NaN).
bool NaDoR(double x) {
  if (!std::isnan(x)) return false;
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return (b & 0xffffffffu) == 1954;
}

}  // namespace

protocolo::TBlocoEstruturado PecaDoServidor(int32_t tipo, const qap::TValor& dados) {
  protocolo::TBlocoEstruturado b;
  b.tipo = tipo;
  if (tipo == protocolo::EstruturadoTitulo || tipo == protocolo::EstruturadoParagrafo) {
    const auto t = Texto1(dados, "o texto");
    if (!t) Recusar("texto NA");
    b.texto = *t;
  } else if (tipo == protocolo::EstruturadoTabela) {
    if (dados.tipo != T::Lista || dados.elementos.size() != 8) Recusar("a tabela não é uma lista de 8 partes");
    const auto& p = dados.elementos;
    b.titulo = Texto1(p[0], "o título").value_or("");
    b.nota = Texto1(p[1], "a nota").value_or("");
    b.cabecalhoLinhas = Texto1(p[2], "o cabeçalho das linhas").value_or("");
    for (const auto& c : Textos(p[3], "os nomes das colunas")) b.colunas.push_back(c.value_or("NA"));
    if (p[4].tipo != T::Nulo)
      for (const auto& l : Textos(p[4], "os nomes das linhas")) b.linhas.push_back(l.value_or("NA"));
    if (p[5].tipo != T::Inteiros) Recusar("os tipos das células não são inteiros");
    if (p[7].tipo != T::Reais) Recusar("os valores das células não são números");
    const auto& tipos = p[5].inteiros;
    const auto& textos = Textos(p[6], "os textos das células");
    const auto& valores = p[7].reais;
    const size_t ncol = b.colunas.size(), n = tipos.size();
    if (ncol == 0 || textos.size() != n || valores.size() != n || n % ncol != 0) Recusar("células que não formam a tabela");
    if (n > protocolo::MaximoCelulasTabela) Recusar("células demais");
    const size_t nlin = n / ncol;
    if (p[4].tipo != T::Nulo && b.linhas.size() != nlin) Recusar("nomes de linhas que não são um por linha");
    // R gives the cells column after column; the piece keeps them row after row.
    b.celulas.resize(n);
    for (size_t j = 0; j < ncol; ++j)
      for (size_t i = 0; i < nlin; ++i) {
        const size_t origem = j * nlin + i;
        protocolo::TCelulaEstruturada& c = b.celulas[i * ncol + j];
        static constexpr char Tipos[] = {'n', 'i', 't', 'l', 'a'};
        const int k = tipos[origem].value_or(5);
        c.tipo = k >= 1 && k <= 5 ? Tipos[k - 1] : 'a';
        c.valor = valores[origem];
        if ((c.tipo == 'n' || c.tipo == 'i' || c.tipo == 'l') && NaDoR(c.valor)) c.tipo = 'a';
        if (c.tipo == 'i' && (!std::isfinite(c.valor) || c.valor != std::floor(c.valor) || std::fabs(c.valor) > 9e15)) c.tipo = 'n';
        c.texto = textos[origem].value_or("NA");
      }
  } else {
    Recusar("tipo de peça desconhecido: " + std::to_string(tipo));
  }
  // The bounds of the local host's frames, so a piece is the same wherever R runs.
  protocolo::CodificarEstruturado(b);
  return b;
}
