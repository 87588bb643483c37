#pragma once
// A table, heading or paragraph from R on its way to the listener, from whichever server sent it.
#include <exception>
#include <functional>
#include <string>

#include "Estruturado.h"

// `converter` makes the piece from what the server sent; one that does not convert is refused
// with a line handed to `recusar` (the error stream, where the piece would have been), and the
// run goes on.
template <class Converter, class Recusar>
void EntregarPecaEstruturada(const std::function<void(const protocolo::TBlocoEstruturado&)>& ouvinte,
                             Converter&& converter, Recusar&& recusar) {
  if (!ouvinte) return;
  protocolo::TBlocoEstruturado b;
  try {
    b = converter();
  } catch (const std::exception& e) {
    recusar(std::string("Uma tabela enviada pelo R foi recusada (") + e.what() + ").\n");
    return;
  }
  try {
    ouvinte(b);
  } catch (...) {
    // A listener's failure must not lose the request in flight.
  }
}
