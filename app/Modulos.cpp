#include "Modulos.h"

#include "RCom.h"
#include "uDefOndrix.h"
#include "uImpParse.h"

void InicializarModulos() {
  InicializarRCom();      // ConectorR empty
  InicializarPastas();    // from the executable's own path
  InicializarCatalogo();  // PlugIns (count 0) and DllHandler
}

void FinalizarModulos() {
  FinalizarCatalogo();
  FinalizarPastas();
  FinalizarRCom();
}
