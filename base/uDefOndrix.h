#pragma once
// Where everything lives on disk. Every folder value ends with '/', so names are joined to
// it by plain concatenation.
#include <string>
#include <string_view>

struct TPastas {
  std::string Aplicacao;
  std::string Plugins;
  std::string Temp;
  std::string Workspace;
};

// The folder values for an executable at the given full path: everything up to and including
// its last '/', then plugins/, plugins/Temp/ and workspace/ below it.
TPastas DerivarPastas(std::string_view executavel);

// Full path of the running executable (/proc/self/exe resolved).
std::string CaminhoExecutavel();

// Read-only after InicializarPastas.
extern const std::string& PastaAplicacao;
extern const std::string& PastaPlugins;
extern const std::string& PastaTemp;
extern const std::string& PastaWorkspace;

// Computes the folder values from the running executable. Creates no folder.
void InicializarPastas();
// Computes them as if the executable were at `executavel` (tests and tools that stand in
// for the program).
void InicializarPastas(std::string_view executavel);
void FinalizarPastas();
