#pragma once
// The Rserve client (and OpenSSL with it) lives in libondrix_rserve.so beside the program,
// loaded with the first connection to a server: a window that never connects to one does not
// map it at start-up.
#include <memory>

#include "ServidorRserve.h"

// CriarServidorRserve through the library. Raises std::runtime_error when it cannot be loaded.
std::unique_ptr<IStatConnector> CriarServidorRserveSobDemanda(const TOpcoesServidorRserve& opcoes);

// The library's entry: the same as CriarServidorRserve, with the program's folder (its
// PastaAplicacao) passed in, since the library holds its own copy of the folder values.
extern "C" IStatConnector* OndrixCriarServidorRserve(const TOpcoesServidorRserve* opcoes, const char* pastaAplicacao);
