#pragma once
// Values that reach R as data, never as R code pasted together: each one R vector of one type,
// gathered into a named list. Plain C++, built into both the program and the R host, which
// share the encoding below (the payload of the Definir frame).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TValorR {
  enum class TTipo : uint8_t { Nulo = 0, Logico = 1, Inteiro = 2, Numerico = 3, Texto = 4 };
  TTipo tipo = TTipo::Nulo;
  std::vector<int32_t> inteiros;  // Logico (0 or 1) and Inteiro
  std::vector<double> numeros;
  std::vector<std::string> textos;

  static TValorR Nulo() { return {}; }
  static TValorR Logico(bool v) { return {TTipo::Logico, {v ? 1 : 0}, {}, {}}; }
  static TValorR Inteiro(int32_t v) { return {TTipo::Inteiro, {v}, {}, {}}; }
  static TValorR Numero(double v) { return {TTipo::Numerico, {}, {v}, {}}; }
  static TValorR Texto(std::string v) { return {TTipo::Texto, {}, {}, {std::move(v)}}; }
  static TValorR Textos(std::vector<std::string> v) { return {TTipo::Texto, {}, {}, std::move(v)}; }
  bool operator==(const TValorR&) const = default;
};

struct TItemR {
  std::string nome;
  TValorR valor;
  bool operator==(const TItemR&) const = default;
};
using TListaR = std::vector<TItemR>;

// The variable's name and the list, length-prefixed (32-bit little-endian counts and lengths,
// a type byte per item, numbers as their 8 IEEE bytes so nothing depends on a locale).
std::string CodificarDefinicao(const std::string& variavel, const TListaR& lista);
// The reverse; raises std::runtime_error on a truncated or malformed payload, or on a text
// holding a nul byte (an R string cannot).
void DecodificarDefinicao(std::string_view dados, std::string& variavel, TListaR& lista);
