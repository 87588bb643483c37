#pragma once
// Text files as lists of lines, byte for byte: lines end at CR LF, LF or CR, and a file is
// written with CR LF after every line. No encoding is applied to the bytes.
#include <string>
#include <string_view>
#include <vector>

// Splits at CR LF, LF or CR. A break at the very end does not start another line, so "a\r\n"
// gives one line and "" gives none.
std::vector<std::string> DividirLinhas(std::string_view texto);

// Every line followed by CR LF: the bytes GravarLinhas writes.
std::string JuntarLinhas(const std::vector<std::string>& linhas);

// Reads the whole file. Raises "Não foi possível abrir o arquivo ..." naming it when it cannot be
// opened or is not a regular file (a folder, say).
std::string LerBytes(const std::string& caminho);
std::vector<std::string> LerLinhas(const std::string& caminho);

// Writes every line followed by CR LF, replacing the file whole or not at all (GravarArquivo).
// Raises naming the file when it cannot be created or written.
void GravarLinhas(const std::string& caminho, const std::vector<std::string>& linhas);
