#include "uDefOndrix.h"

#include <filesystem>
#include <system_error>

namespace {
TPastas pastas;
}

const std::string& PastaAplicacao = pastas.Aplicacao;
const std::string& PastaPlugins = pastas.Plugins;
const std::string& PastaTemp = pastas.Temp;
const std::string& PastaWorkspace = pastas.Workspace;

TPastas DerivarPastas(std::string_view executavel) {
  TPastas p;
  const auto barra = executavel.rfind('/');
  p.Aplicacao = barra == std::string_view::npos ? std::string() : std::string(executavel.substr(0, barra + 1));
  p.Plugins = p.Aplicacao + "plugins/";
  p.Temp = p.Plugins + "Temp/";
  p.Workspace = p.Aplicacao + "workspace/";
  return p;
}

std::string CaminhoExecutavel() {
  std::error_code erro;
  auto caminho = std::filesystem::read_symlink("/proc/self/exe", erro);
  return erro ? std::string() : caminho.string();
}

void InicializarPastas() { InicializarPastas(CaminhoExecutavel()); }

void InicializarPastas(std::string_view executavel) { pastas = DerivarPastas(executavel); }

void FinalizarPastas() { pastas = TPastas{}; }
