#pragma once
// Generated R-script packages for the catalogue benchmarks: zip archives with an INI index, a
// small script and an HTML page, shaped like the sample packages.
#include <string>
#include <vector>

// Writes `quantidade` packages "pacote_0001.zip"... into `pasta` (which must exist), spread
// over a few sections. Returns their file names in the order the loader sorts them.
std::vector<std::string> GerarPacotes(const std::string& pasta, int quantidade);

// A silent R script of `linhas` lines (assignments, small functions, vector arithmetic).
std::string ScriptR(int linhas, int semente = 0);
