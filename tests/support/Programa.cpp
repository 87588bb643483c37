#include "Programa.h"

#include <filesystem>

#include "RCom.h"
#include "uDefOndrix.h"
#include "uImpParse.h"

TPrograma::TPrograma(const std::string& executavel, TModulos modulos) : modulos_(modulos) {
  if (modulos_ == TModulos::Catalogo) InicializarRCom();
  InicializarPastas(executavel);
  std::filesystem::create_directories(PastaPlugins);
  if (modulos_ == TModulos::Catalogo) InicializarCatalogo();
}

TPrograma::~TPrograma() {
  if (modulos_ == TModulos::Catalogo) {
    ConectorR.reset();
    FinalizarCatalogo();
  }
  FinalizarPastas();
  if (modulos_ == TModulos::Catalogo) FinalizarRCom();
}

std::string Indice(const std::string& page, const std::string& main, const std::string& resto) {
  return "[index]\npage=" + page + "\nmain=" + main + "\n" + resto;
}
