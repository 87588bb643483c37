#pragma once
// The system's reasons in the interface's language: a Portuguese sentence first, the system's
// own (English) words after it in parentheses, so a message can still be looked up.
#include <string>

// errno as "o sistema de arquivos é somente leitura (Read-only file system)".
std::string TextoDoSistema(int codigo);

// The Portuguese part only ("permissão negada"); a generic sentence for codes it does not know.
std::string FraseDoSistema(int codigo);

// The first letter of an ASCII or Latin text up-cased, for a sentence that starts a message.
std::string ComMaiuscula(std::string frase);
