// Runs one R command through ondrix-rhost, as the program would, and writes what R printed:
//   ondrix-rodar-no-host <pasta> <comando> [segundos]
// <pasta>/host.out and host.err get the two streams, host.status the command's result (ok, the
// server's error text, or "timeout"). R's working folder is <pasta>. For
// comparar_exemplos.sh; not a test.
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "RCom.h"
#include "STATCONNECTORSRVLib_TLB.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "uso: %s <pasta> <comando> [segundos]\n", argv[0]);
    return 2;
  }
  const std::string pasta = argv[1], comando = argv[2];
  const double limite = argc > 3 ? std::stod(argv[3]) : 60;
  std::string saida, erro;
  auto s = CriarServidorR();
  IControleServidor* controle = ControleDe(*s);
  controle->SetOutputListener([&](TCanalSaida c, std::string_view t) { (c == TCanalSaida::Saida ? saida : erro).append(t); });
  if (s->InitConnector("R") != 0) {
    std::fprintf(stderr, "%s\n", s->ErrorDescription().c_str());
    return 1;
  }
  std::string status = "ok";
  if (s->EvaluateNoReturn("setwd(\"" + LiteralR(pasta) + "\")") != 0) {
    status = s->ErrorDescription();
  } else {
    const auto inicio = std::chrono::steady_clock::now();
    bool interrompido = false;
    controle->SetWaiter([&](int fd) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 50);
      if (!interrompido && std::chrono::steady_clock::now() - inicio > std::chrono::duration<double>(limite)) {
        interrompido = true;
        controle->Kill();
      }
    });
    if (s->EvaluateNoReturn(comando) != 0) status = interrompido ? "timeout" : s->ErrorDescription();
    controle->SetWaiter(nullptr);
  }
  std::ofstream(pasta + "/host.out", std::ios::binary) << saida;
  std::ofstream(pasta + "/host.err", std::ios::binary) << erro;
  std::ofstream(pasta + "/host.status", std::ios::binary) << status << "\n";
  s->CloseConnector();
  return 0;
}
