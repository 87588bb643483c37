#pragma once
// The peers the R link is measured against: a bare socket-pair ping-pong between two
// processes (the floor of any two-process design), and Rserve driven over its QAP1 protocol.
#include <sys/types.h>

#include <string>

// A child process that answers each fixed-size request on a socket pair with a fixed-size
// reply, the sizes of our own wire for Execute("invisible(NULL)").
class TPingPong {
 public:
  TPingPong(size_t pedido, size_t resposta);
  ~TPingPong();
  TPingPong(const TPingPong&) = delete;
  TPingPong& operator=(const TPingPong&) = delete;
  // One round trip.
  void Ida();

 private:
  int fd_ = -1;
  pid_t filho_ = -1;
  std::string pedido_, resposta_;
};

// An Rserve of its own (R CMD <Rserve> --RS-port p --no-save, "remote disable", in the
// foreground), on a free port of 127.0.0.1; ended with everything it forked on destruction.
class TServidorRserve {
 public:
  explicit TServidorRserve(const std::string& pastaTrabalho);
  ~TServidorRserve();
  TServidorRserve(const TServidorRserve&) = delete;
  TServidorRserve& operator=(const TServidorRserve&) = delete;
  int Porta() const { return porta_; }

 private:
  pid_t pid_ = -1;
  int porta_ = 0;
};

// A minimal QAP1 client: the ID-string handshake, then CMD_voidEval with one DT_STRING.
class TClienteQapMinimo {
 public:
  explicit TClienteQapMinimo(int porta);
  ~TClienteQapMinimo();
  TClienteQapMinimo(const TClienteQapMinimo&) = delete;
  TClienteQapMinimo& operator=(const TClienteQapMinimo&) = delete;
  // Evaluates without a result; raises when Rserve answers with an error.
  void VoidEval(const std::string& comando);

 private:
  int fd_ = -1;
  std::string pedido_;  // reused, so the loop measures the wire and not the allocator
};
