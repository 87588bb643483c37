#pragma once
// What a server of ours keeps for the five methods' error reports (the status of the last
// request, as GetErrorCode, GetErrorMessage and ErrorDescription give it) and the mark of a
// request in flight, which listeners and waiters calling back in are refused by.
#include <cstdint>
#include <string>
#include <utility>

#include "STATCONNECTORSRVLib_TLB.h"

class TEstadoPedidos {
 protected:
  // Marks a request in flight for as long as it lives.
  struct TEmPedido {
    explicit TEmPedido(bool& b) : b_(b) { b_ = true; }
    ~TEmPedido() { b_ = false; }
    bool& b_;
  };

  int32_t Falha(int32_t codigo, std::string texto) {
    codigo_ = codigo;
    mensagem_ = texto;
    descricao_ = std::move(texto);
    return 1;
  }
  int32_t Sucesso() {
    codigo_ = ErroRNenhum;
    mensagem_.clear();
    return 0;
  }

  bool emPedido_ = false;
  int32_t codigo_ = ErroRNenhum;
  std::string mensagem_;
  std::string descricao_;
};
