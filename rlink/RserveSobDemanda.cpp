#include "RserveSobDemanda.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "uDefOndrix.h"

namespace {
const char* const Biblioteca = "libondrix_rserve.so";
using TCriar = decltype(&OndrixCriarServidorRserve);

TCriar Fabrica() {
  static const TCriar fabrica = [] {
    // Beside the program (the bundle, the installed folder), then the build's bundle (tests).
    const std::string exe = CaminhoExecutavel();
    void* biblioteca = ::dlopen((exe.substr(0, exe.rfind('/') + 1) + Biblioteca).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!biblioteca) biblioteca = ::dlopen(ONDRIX_RSERVE_BUNDLE, RTLD_NOW | RTLD_LOCAL);
    if (!biblioteca) {
      const char* erro = ::dlerror();
      throw std::runtime_error(std::string("Não foi possível carregar o cliente do Rserve: ") + (erro ? erro : Biblioteca));
    }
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
