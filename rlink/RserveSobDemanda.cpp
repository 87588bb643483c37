#include "RserveSobDemanda.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "BibliotecaPrograma.h"
#include "uDefOndrix.h"

namespace {
const char* const Biblioteca = "libondrix_rserve.so";
using TCriar = decltype(&OndrixCriarServidorRserve);

TCriar Fabrica() {
  static const TCriar fabrica = [] {
    // Beside the program (the bundle, the installed folder), then the build's bundle (tests).
    std::string erro;
    void* biblioteca = AbrirBibliotecaDoPrograma(Biblioteca, ONDRIX_RSERVE_BUNDLE, erro);
    if (!biblioteca) throw std::runtime_error("Não foi possível carregar o cliente do Rserve: " + erro);
    auto* simbolo = reinterpret_cast<TCriar>(::dlsym(biblioteca, "OndrixCriarServidorRserve"));
    if (!simbolo) throw std::runtime_error(std::string(Biblioteca) + " sem OndrixCriarServidorRserve");
    return simbolo;  // never closed: connectors made by it may outlive any one connection
  }();
  return fabrica;
}
}  // namespace

std::unique_ptr<IStatConnector> CriarServidorRserveSobDemanda(const TOpcoesServidorRserve& opcoes) {
  return std::unique_ptr<IStatConnector>(Fabrica()(&opcoes, PastaAplicacao.c_str()));
}
