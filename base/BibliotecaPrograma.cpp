#include "BibliotecaPrograma.h"

#include <dlfcn.h>

#include "uDefOndrix.h"

void* AbrirBibliotecaDoPrograma(const char* nome, const char* reserva, std::string& erro) {
  const std::string exe = CaminhoExecutavel();
  void* biblioteca = ::dlopen((exe.substr(0, exe.rfind('/') + 1) + nome).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!biblioteca) biblioteca = ::dlopen(reserva, RTLD_NOW | RTLD_LOCAL);
  if (!biblioteca) {
    const char* motivo = ::dlerror();
    erro = motivo ? motivo : nome;
  }
  return biblioteca;
}
