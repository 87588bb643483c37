#pragma once
// The second statistics server: R in an Rserve reached over QAP1 (ClienteRserve), behind the
// same five methods, so TRConnector, running an entry and native plug-ins work unchanged.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ClienteRserve.h"
#include "STATCONNECTORSRVLib_TLB.h"

struct TOpcoesServidorRserve : TOpcoesClienteRserve {
  // Releasing the connector may take this long; then the connection is dropped.
  int msPrazoSaida = 4000;
  // Told when the server refused the user or the password (a remembered one is then forgotten).
  std::function<void()> aoRecusarSenha;
};

// The files a run left in a server's folder, fetched back.
class IArquivosServidor {
 public:
  virtual ~IArquivosServidor() = default;
  // The regular files under the server's copy of `pastaLocal` (paths relative to it, '/'),
  // only those whose real path stays inside that folder.
  virtual std::vector<std::string> ArquivosNoServidor(const std::string& pastaLocal) = 0;
  // Copies the server's `relativo` into the local folder `destino` under the same relative
  // path. Raises std::runtime_error when `relativo` would leave either folder or the copy fails.
  virtual void Baixar(const std::string& pastaLocal, const std::string& relativo, const std::string& destino) = 0;
  // "host:porta" of the server and R's version there ("4.2.2").
  virtual std::string Endereco() const = 0;
  virtual std::string VersaoR() const = 0;
};

std::unique_ptr<IStatConnector> CriarServidorRserve(const TOpcoesServidorRserve& opcoes);

// Whether `relativo` is a plain relative path that stays inside its folder: not empty, not
// absolute, no "." or ".." part, no empty part, no NUL or backslash.
bool CaminhoRelativoSeguro(const std::string& relativo);
