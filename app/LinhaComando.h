#pragma once
// The command line for package authors: no window, no display. Anything else on the command
// line (a data file, Qt's own options) is the window's.
#include <optional>
#include <ostream>

// Runs `--verificar PACOTE.zip...`, `--empacotar PASTA SAIDA.zip` or `--help` and returns the
// exit status; nullopt when argv asks for none of them. `saida` gets what the command reports,
// `erros` the usage and failures.
std::optional<int> ExecutarLinhaDeComando(int argc, const char* const* argv, std::ostream& saida,
                                          std::ostream& erros);

// Each archive loaded as the program would, in a temporary folder of its own; every message the
// program would show, one line each after the archive's name. 0 when there was none, else 1.
int VerificarPacotes(const char* const* arquivos, int quantos, std::ostream& saida);

// A package from the files directly in `pasta`, the index checked first. 0 when written, else 1.
int EmpacotarPasta(const std::string& pasta, const std::string& saidaZip, std::ostream& saida, std::ostream& erros);
