#include "uDefOndrix.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {
TPastas pastas;

// The XDG rule: only an absolute path counts; anything else means the default.
bool Absoluto(const char* valor) { return valor && valor[0] == '/'; }

std::string ComBarra(std::string pasta) {
  while (pasta.size() > 1 && pasta.back() == '/') pasta.pop_back();
  if (pasta.empty() || pasta.back() != '/') pasta += '/';
  return pasta;
}

std::string PastaXdg(const TLerVariavel& variavel, const char* nome, const std::string& home,
                     const char* padrao) {
  const char* valor = variavel(nome);
  return Absoluto(valor) ? ComBarra(valor) : home + padrao;
}

bool Gravavel(const std::string& pasta) {
  // A nameless file is the honest test: it asks the file system itself (read-only mounts,
  // ACLs, a server that maps root to nobody) and leaves nothing behind.
  const int fd = ::open(pasta.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  if (errno == EOPNOTSUPP || errno == EISDIR) return ::faccessat(AT_FDCWD, pasta.c_str(), W_OK, AT_EACCESS) == 0;
  // A folder not made yet (a tool standing in for the program) is no system's folder.
  return errno == ENOENT;
}
}  // namespace

const std::string& PastaAplicacao = pastas.Aplicacao;
const std::string& PastaPlugins = pastas.Plugins;
const std::string& PastaPluginsSistema = pastas.PluginsSistema;
const std::string& PastaTemp = pastas.Temp;
const std::string& PastaWorkspace = pastas.Workspace;
const std::string& PastaConfiguracao = pastas.Configuracao;
const std::string& PastaResultados = pastas.Resultados;

TPastas DerivarPastas(std::string_view executavel) {
  TPastas p;
  const auto barra = executavel.rfind('/');
  p.Aplicacao = barra == std::string_view::npos ? std::string() : std::string(executavel.substr(0, barra + 1));
  p.Plugins = p.Aplicacao + "plugins/";
  p.Temp = p.Plugins + "Temp/";
  p.Workspace = p.Aplicacao + "workspace/";
  p.Configuracao = p.Aplicacao;
  p.Resultados = p.Aplicacao + "resultados/";
  return p;
}

TPastas DerivarPastas(std::string_view executavel, TModoPastas modo, const TLerVariavel& variavel) {
  TPastas p = DerivarPastas(executavel);
  if (modo == TModoPastas::Portatil) return p;
  const char* h = variavel("HOME");
  const std::string home = ComBarra(Absoluto(h) ? h : "/");
  const std::string dados = PastaXdg(variavel, "XDG_DATA_HOME", home, ".local/share/") + "ondrix/";
  const std::string config = PastaXdg(variavel, "XDG_CONFIG_HOME", home, ".config/") + "ondrix/";
  const std::string cache = PastaXdg(variavel, "XDG_CACHE_HOME", home, ".cache/") + "ondrix/";
  p.PluginsSistema = p.Plugins;
  p.Plugins = dados + "plugins/";
  p.Temp = cache + "Temp/";
  // What plug-ins write there is the user's work, not something to rebuild: data, not cache.
  p.Workspace = dados + "workspace/";
  p.Configuracao = config;
  p.Resultados = dados + "resultados/";
  return p;
}

TModoPastas ModoDaPasta(const std::string& pastaAplicacao) {
  struct stat st {};
  if (::stat((pastaAplicacao + ArquivoInstalacao).c_str(), &st) == 0) return TModoPastas::Instalado;
  return Gravavel(pastaAplicacao) ? TModoPastas::Portatil : TModoPastas::Instalado;
}

std::string CaminhoExecutavel() {
  std::error_code erro;
  auto caminho = std::filesystem::read_symlink("/proc/self/exe", erro);
  return erro ? std::string() : caminho.string();
}

void InicializarPastas() { InicializarPastas(CaminhoExecutavel()); }

void InicializarPastas(std::string_view executavel) {
  const TPastas portatil = DerivarPastas(executavel);
  const TModoPastas modo = ModoDaPasta(portatil.Aplicacao.empty() ? "./" : portatil.Aplicacao);
  // HOME unset (a service, su without -l): the user database knows the home folder.
  std::string homeDoUsuario;
  const auto variavel = [&homeDoUsuario](const char* nome) -> const char* {
    const char* valor = std::getenv(nome);
    if (std::string_view(nome) != "HOME" || Absoluto(valor)) return valor;
    if (homeDoUsuario.empty()) {
      std::vector<char> buffer(16384);
      passwd pw{};
      passwd* achado = nullptr;
      if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &achado) == 0 && achado && achado->pw_dir)
        homeDoUsuario = achado->pw_dir;
    }
    return homeDoUsuario.c_str();
  };
  pastas = DerivarPastas(executavel, modo, variavel);
}

void FinalizarPastas() { pastas = TPastas{}; }
