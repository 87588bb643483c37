#pragma once
// The program's one handle on a running R.
#include <memory>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include "STATCONNECTORSRVLib_TLB.h"

// A command R refused: what() is the connector's own message, MensagemR() what R (or the
// server, when R is gone) said about it.
class TErroComandoR : public std::runtime_error {
 public:
  TErroComandoR(const std::string& mensagem, std::string mensagemR)
      : std::runtime_error(mensagem), mensagemR_(std::move(mensagemR)) {}
  const std::string& MensagemR() const { return mensagemR_; }

 private:
  std::string mensagemR_;
};

class TRConnector : public TStatConnector {
 public:
  // Starts R ("R") and moves its working folder to PastaAplicacao. Raises when R cannot start.
  explicit TRConnector(void* owner = nullptr);
  // The same on another server (tests).
  explicit TRConnector(std::unique_ptr<IStatConnector> servidor);
  // "graphics.off()", then CloseConnector.
  ~TRConnector() override;

  std::string WorkDir;  // R's working folder last set, as given (a '\' kept), with a trailing '/'
  // The same folder as R sees it: WorkDir itself, or its copy on a remote server.
  std::string WorkDirR;

  void SetWorkDir(const std::string& pasta);
  // Sources WorkDir + arquivo. Raises "File %s not found", or "Error sourcing %s to R" as an
  // TErroComandoR.
  void SourceFile(const std::string& arquivo);
  // Raises TErroComandoR "Error EvaluateNoReturn \"comando\"" when the server refuses the command.
  void Execute(const std::string& comando);
  // The value of `codigo` as text (IControleServidor::Query). Raises TErroComandoR "Error Query
  // \"codigo\"" with R's message when R refuses it or the server has no queries.
  std::vector<std::optional<std::string>> Consultar(const std::string& codigo);
  // Binds `nome` in R's global environment to the list of `valores`, sent as data. Raises
  // TErroComandoR "Error defining nome" when the server cannot.
  void Define(const std::string& nome, const TListaR& valores);

 private:
  void Iniciar();
};

// The current connector, empty until the user connects.
extern std::unique_ptr<TRConnector> ConectorR;

void InicializarRCom();
void FinalizarRCom();

// `texto` as the body of an R string literal: backslash and double quote escaped, and each byte
// that is not part of well-formed UTF-8 written as \xNN.
std::string LiteralR(const std::string& texto);

// R code that gives what Define binds: `nome <- list(a = 1, b = "x")`, one item a line, numbers
// written so R reads them back to the same double, strings as escaped literals.
std::string AtribuicaoR(const std::string& nome, const TListaR& valores);
