#pragma once
// The core's message boxes as real boxes: information and error, titled with the program's name.
#include "Mensagens.h"

class TCaixasMensagem : public IMensagens {
 public:
  void Mostrar(TTipoMensagem tipo, const std::string& texto) override;
};
