#pragma once
// The INI layer: answers as the Windows INI reader does. Section and key names match without
// regard to ASCII case; the first occurrence of a key wins; values are trimmed and lose one pair
// of enclosing matching quotes; ';' at the start of a line is a comment.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TLeitorIni {
 public:
  // Parses text already in memory.
  static TLeitorIni DoTexto(std::string_view texto);
  // Reads a file; a missing or unreadable file reads as empty.
  static TLeitorIni DoArquivo(const std::string& caminho);

  // The value, or `padrao` when the section or key is absent.
  std::string Ler(std::string_view secao, std::string_view chave, std::string_view padrao = {}) const;

  // The section headers as written, in file order, a header given twice listed twice (its keys
  // still read as one section).
  const std::vector<std::string>& Secoes() const;
  // The keys of a section as first written, with the values Ler gives, in file order.
  std::vector<std::pair<std::string, std::string>> Valores(std::string_view secao) const;

 private:
  struct Dados;
  std::shared_ptr<const Dados> dados_;
};
