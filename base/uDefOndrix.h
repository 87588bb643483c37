#pragma once
// Where everything lives on disk. Every folder value ends with '/', so names are joined to
// it by plain concatenation.
//
// Two ways of running, fixed once at start-up: a program folder the user can write (a bundle
// unpacked into a folder of their own) keeps everything beside the executable; a folder that
// cannot be written, or that an installation marked (root can write anywhere), reads its
// packages from there and writes everything in the user's own folders (XDG base directories).
// Nothing else in the program asks which: it uses the values below.
#include <functional>
#include <string>
#include <string_view>

struct TPastas {
  std::string Aplicacao;       // the executable's folder; the R host sits beside it
  std::string Plugins;         // the packages the user adds and edits
  std::string PluginsSistema;  // packages shared by every user, read only; empty: none
  std::string Temp;            // the packages' extraction folders n/
  std::string Workspace;       // handed to native plug-ins
  std::string Configuracao;    // Oru.xml, ondrix.ini, ondrix.lock
  std::string Resultados;      // the kept results of every run
};

enum class TModoPastas {
  Portatil,  // everything beside the executable
  Instalado  // packages beside it read only; the user's folders for everything written
};

// A file an installation leaves in the program folder: that folder is the system's, even for
// root, who could write in it.
inline constexpr const char* ArquivoInstalacao = "ondrix.instalado";

// A variable of the environment, or null when unset.
using TLerVariavel = std::function<const char*(const char*)>;

// The portable values for an executable at the given full path: everything up to and
// including its last '/', then plugins/, plugins/Temp/ and workspace/ below it.
TPastas DerivarPastas(std::string_view executavel);
// The values of either mode. Instalado reads XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME
// (unset, empty or relative: the XDG defaults below HOME) and HOME.
TPastas DerivarPastas(std::string_view executavel, TModoPastas modo, const TLerVariavel& variavel);

// Instalado when `pastaAplicacao` holds ArquivoInstalacao or cannot be written by this
// process; Portatil otherwise, also when it does not exist yet. Writes nothing.
TModoPastas ModoDaPasta(const std::string& pastaAplicacao);

// Full path of the running executable (/proc/self/exe resolved).
std::string CaminhoExecutavel();

// Read-only after InicializarPastas.
extern const std::string& PastaAplicacao;
extern const std::string& PastaPlugins;
extern const std::string& PastaPluginsSistema;
extern const std::string& PastaTemp;
extern const std::string& PastaWorkspace;
extern const std::string& PastaConfiguracao;
extern const std::string& PastaResultados;

// Computes the folder values from the running executable, its folder's mode and the process's
// environment (HOME from the user database when unset). Creates no folder.
void InicializarPastas();
// Computes them as if the executable were at `executavel` (tests and tools that stand in
// for the program).
void InicializarPastas(std::string_view executavel);
void FinalizarPastas();
