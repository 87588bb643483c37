#pragma once
// The option values last used, per entry, in a file of their own beside Oru.xml (written at
// every run, while the layout is written at the end):
//
//   <Opcoes>
//     <Entrada chave="03_teste_t.zip">
//       <Valor nome="nivel" tipo="numero"><Item>0.95</Item></Valor>
//     </Entrada>
//   </Opcoes>
//
// A text that XML cannot carry as it is (control characters, a CR) is kept as base64.
#include <map>
#include <string>

#include "ValoresR.h"

// Its name in the program's folder.
inline constexpr const char* ArquivoOpcoes = "opcoes.xml";

class TMemoriaOpcoes {
 public:
  // Reads `arquivo`; a missing or malformed file remembers nothing. With `gravar` false (the
  // folder is another program's) values are remembered for this run only.
  TMemoriaOpcoes(std::string arquivo, bool gravar);

  std::map<std::string, TValorR> Ler(const std::string& entrada) const;
  // Remembers the values of an entry and writes the file whole (GravarArquivo). Raises
  // std::runtime_error naming the file when it cannot be written; the values stay in memory.
  void Guardar(const std::string& entrada, const TListaR& valores);

  const std::string& Arquivo() const { return arquivo_; }

 private:
  std::string arquivo_;
  bool gravar_;
  std::map<std::string, std::map<std::string, TValorR>> entradas_;
};
