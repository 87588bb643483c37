#pragma once
// The program's folders and modules set up for a test, below a folder of the test's own.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Arquivos.h"
#include "MensagensGravadas.h"

enum class TModulos {
  Pastas,    // the folder values only
  Catalogo,  // also the R connector slot (empty) and the catalogue (PlugIns, DllHandler)
};

// The program as if its executable were `executavel`: the folder values from it, its plugins/
// created, and the modules asked for; all undone in reverse order by the destructor.
class TPrograma {
 public:
  explicit TPrograma(const std::string& executavel, TModulos modulos = TModulos::Catalogo);
  ~TPrograma();
  TPrograma(const TPrograma&) = delete;
  TPrograma& operator=(const TPrograma&) = delete;

 private:
  TModulos modulos_;
};

// A test fixture: the program below a fresh temporary folder (executable tmp + "ondrix", an
// empty plugins/), the catalogue up, and a recorder for the boxes.
class TProgramaTemporario : public ::testing::Test {
 protected:
  TPastaTemporaria tmp;
  TMensagensGravadas mensagens;

 private:
  TPrograma programa_{tmp.Caminho() + "ondrix"};
};

// An index file text.
std::string Indice(const std::string& page, const std::string& main, const std::string& resto = {});
