#pragma once
// A real Rserve (Debian's r-cran-rserve) for the end-to-end tests: its configuration, password
// file, TLS certificate and RSA key made in a folder of its own at test time, on a free port of
// 127.0.0.1, in the foreground in a process group of its own, ended by its id.
#include <sys/types.h>

#include <string>

#include "Arquivos.h"

struct TConfigRserveTeste {
  bool oob = true;           // oob, console.oob, console.input enable
  bool tls = true;           // switch.qap.tls with a self-signed certificate for 127.0.0.1
  bool textoPermitido = false;  // plaintext enable
  bool remoto = false;       // remote enable (listens on every address)
};

class TRserveTeste {
 public:
  static constexpr const char* Usuario = "ana";
  static constexpr const char* Senha = "s3nh@ Çerta";

  explicit TRserveTeste(TConfigRserveTeste config = {});
  ~TRserveTeste();
  TRserveTeste(const TRserveTeste&) = delete;
  TRserveTeste& operator=(const TRserveTeste&) = delete;

  int Porta() const { return porta_; }
  // The server's certificate (PEM), to trust it; and another self-signed one that it is not.
  std::string Certificado() const { return pasta_.Caminho() + "cert.pem"; }
  std::string OutroCertificado() const { return pasta_.Caminho() + "outro.pem"; }
  const std::string& Pasta() const { return pasta_.Caminho(); }

  // Ends the server and everything it forked (each connection's R).
  void Parar();
  // Starts it again on the same port.
  void Iniciar();
  bool Ativo() const { return pid_ > 0; }

  // Whether Debian's Rserve is installed (tests skip without it).
  static bool Disponivel();

 private:
  TPastaTemporaria pasta_;
  TConfigRserveTeste config_;
  int porta_ = 0;
  pid_t pid_ = -1;
};

// A free TCP port of 127.0.0.1.
int PortaLivre();
