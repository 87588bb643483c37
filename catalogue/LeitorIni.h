#pragma once
// The INI layer: answers as the Windows INI reader does. Section and key names match without
// regard to ASCII case; the first occurrence of a key wins; values are trimmed and lose one pair
// of enclosing matching quotes; ';' at the start of a line is a comment.
#include <string>
#include <string_view>
#include <memory>

class TLeitorIni {
 public:
  // Parses text already in memory.
  static TLeitorIni DoTexto(std::string_view texto);
  // Reads a file; a missing or unreadable file reads as empty.
  static TLeitorIni DoArquivo(const std::string& caminho);

  // The value, or `padrao` when the section or key is absent.
  std::string Ler(std::string_view secao, std::string_view chave, std::string_view padrao = {}) const;

 private:
  struct Dados;
  std::shared_ptr<const Dados> dados_;
};
