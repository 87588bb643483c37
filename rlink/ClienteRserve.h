#pragma once
// A QAP1 client of Rserve over TCP, optionally inside TLS (OpenSSL): the ID string, the login
// the server announces, the commands the server binding needs and the out-of-band messages R
// sends while a command runs. Synchronous; every wait goes through a waiter, so a window can keep
// painting. No Qt.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Qap.h"

// What went wrong, in one word, so the program can say it in one sentence.
enum class TFalhaRserve {
  Conexao,        // the address did not answer, refused, or could not be resolved
  NaoRserve,      // something answered, but not an Rserve
  Tls,            // the TLS handshake failed or was refused
  Certificado,    // the server's certificate did not verify
  TlsAusente,     // TLS is required and the server does not offer it
  SenhaInsegura,  // the password would go in the clear and the user did not agree
  Autenticacao,   // user or password refused
  SemMetodo,      // the server asks for a login method this client cannot do
  Caiu,           // the connection dropped (also a server restart)
  Protocolo,      // the server broke the protocol
  Comando,        // the server refused a command (not an R error)
  Interrompido,   // the wait was cut short (Kill)
};

class TErroRserve : public std::runtime_error {
 public:
  TErroRserve(TFalhaRserve falha, const std::string& mensagem) : std::runtime_error(mensagem), falha_(falha) {}
  TFalhaRserve Falha() const { return falha_; }

 private:
  TFalhaRserve falha_;
};

struct TOpcoesClienteRserve {
  std::string host = "127.0.0.1";
  int porta = 6311;
  bool tls = false;
  std::string arquivoCa;  // certificates to trust; empty: the system's list
  std::string usuario;
  std::string senha;
  // Asked before a password goes over a connection that is neither TLS nor to a loopback
  // address; without it the password is not sent.
  std::function<bool()> confirmarSenhaInsegura;
  int segundosConexao = 30;  // connecting, the handshake and the login
};

// An answer to a command: RESP_OK with its data, or RESP_ERR with its status.
struct TRespostaRserve {
  bool ok = false;
  int status = 0;
  std::string dados;
};

class TClienteRserve {
 public:
  TClienteRserve();
  ~TClienteRserve();
  TClienteRserve(const TClienteRserve&) = delete;
  TClienteRserve& operator=(const TClienteRserve&) = delete;

  // Connects, reads the ID string, switches to TLS when asked and logs in. Raises TErroRserve.
  void Conectar(const TOpcoesClienteRserve& opcoes);
  void Fechar();
  bool Conectado() const;
  bool Tls() const;
  bool Loopback() const { return loopback_; }
  const qap::TIdentificacao& Identificacao() const { return id_; }
  // How the login went: "texto", "crypt", "rsa" or "" (none asked).
  const std::string& MetodoLogin() const { return metodo_; }

  // Sends one command and waits for its answer; OOB messages on the way go to the handlers.
  // Raises TErroRserve (Caiu, Protocolo, Interrompido).
  TRespostaRserve Pedir(uint32_t comando, const std::string& dados);
  // Sends a whole message as qap::Codificar makes it, in one write, and waits for its answer.
  TRespostaRserve PedirCodificado(std::string_view mensagem);
  // Sends several commands at once and then reads their answers in order.
  std::vector<TRespostaRserve> PedirVarios(const std::vector<std::pair<uint32_t, std::string>>& pedidos);

  // Handlers of out-of-band messages: a one-way message with its value, and a message that
  // asks for an answer (the returned text goes back as a DT_STRING).
  std::function<void(int codigo, const qap::TValor&)> AoReceberOob;
  std::function<std::string(int codigo, const qap::TValor&)> AoPerguntarOob;
  // Called instead of a plain blocking wait: must return when `fd` is readable or after a short
  // while.
  std::function<void(int fd)> Espera;

  // The socket, or -1.
  int Descritor() const { return fd_; }
  // Between commands: whether the server closed the connection or sent something unasked
  // (taken and passed to the handlers). False once the connection is gone.
  bool VerificarOcioso();
  // Makes any wait in progress give up (from the waiter) and closes the connection.
  void Abortar();
  // Every wait from now on gives up at `limite` (the binding's way out); none by default.
  void DefinirPrazo(std::optional<std::chrono::steady_clock::time_point> limite) { prazo_ = limite; falhaPrazo_ = TFalhaRserve::Caiu; }

 private:
  struct TTls;
  void ConectarTcp(const TOpcoesClienteRserve& o);
  void IniciarTls(const TOpcoesClienteRserve& o);
  void Login(const TOpcoesClienteRserve& o);
  void LoginRsa(const TOpcoesClienteRserve& o, const std::string& chave);
  void LerExatoOuNaoRserve(char* id);
  void EnviarTudo(std::string_view dados);
  // One piece of data from the connection (blocking through the waiter); 0 at its end.
  size_t LerAlgum(char* destino, size_t n, bool bloquear);
  void LerExato(char* destino, size_t n);
  TRespostaRserve AguardarResposta();
  void Aguardar(bool escrita);
  [[noreturn]] void Caiu(const std::string& detalhe);

  int fd_ = -1;
  bool loopback_ = false;
  bool abortado_ = false;
  std::string endereco_;  // host:porta, for the messages
  qap::TIdentificacao id_;
  std::string metodo_;
  qap::TDecodificador decod_;
  std::unique_ptr<TTls> tls_;
  std::optional<std::chrono::steady_clock::time_point> prazo_;  // waits give up past it
  TFalhaRserve falhaPrazo_ = TFalhaRserve::Conexao;
};
