#pragma once
// Records every message box instead of showing it; installed for its lifetime.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Mensagens.h"

struct TCaixa {
  TTipoMensagem tipo;
  std::string texto;
  bool comJanelaVisivel = false;  // only recorded when the recorder is told how to know
  bool operator==(const TCaixa&) const = default;
};
void PrintTo(const TCaixa& caixa, std::ostream* os);

class TMensagensGravadas : public IMensagens {
 public:
  // `janelaVisivel`, when given, is asked at each box whether a window was showing.
  explicit TMensagensGravadas(std::function<bool()> janelaVisivel = {});
  ~TMensagensGravadas() override;
  TMensagensGravadas(const TMensagensGravadas&) = delete;
  TMensagensGravadas& operator=(const TMensagensGravadas&) = delete;

  void Mostrar(TTipoMensagem tipo, const std::string& texto) override;
  std::vector<std::string> Textos() const;

  std::vector<TCaixa> caixas;

 private:
  std::function<bool()> janelaVisivel_;
};
