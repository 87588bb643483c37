// The entry of libondrix_rserve.so (RserveSobDemanda.h).
#include <string>

#include "RserveSobDemanda.h"
#include "uDefOndrix.h"

extern "C" __attribute__((visibility("default"))) IStatConnector* OndrixCriarServidorRserve(
    const TOpcoesServidorRserve* opcoes, const char* pastaAplicacao) {
  // The server maps the program's folder for R: the same folder the program computed.
  if (PastaAplicacao != pastaAplicacao) InicializarPastas(std::string(pastaAplicacao) + "ondrix");
  return CriarServidorRserve(*opcoes).release();
}
