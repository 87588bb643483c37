#pragma once
// Text and path helpers shared by every layer. Text is bytes (UTF-8 by the program's rule, see
// TextoQt.h); case is folded for the 26 ASCII letters only, so no byte of a multi-byte
// character is ever changed.
#include <string>
#include <string_view>

// The text with a..z made A..Z.
std::string MaiusculasAscii(std::string_view texto);
// Equal when A..Z and a..z are taken as the same.
bool IguaisSemCaixaAscii(std::string_view a, std::string_view b);

// Without ASCII white space (space, tab, CR, LF, VT, FF) at either end.
std::string_view Aparar(std::string_view texto);

// The extension of the last name in `caminho`, from its last dot ("a/b.tar.gz" -> ".gz"), or
// "" when that name has no dot. '/' is the only separator: on this system '\' is an ordinary
// character of a file name.
std::string_view Extensao(std::string_view caminho);
// Whether the extension is `extensao` (given with its dot), ASCII case ignored.
bool TemExtensao(std::string_view caminho, std::string_view extensao);
