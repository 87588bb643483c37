#include "ClienteRserve.h"

#include <arpa/inet.h>
#include <crypt.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>

using Relogio = std::chrono::steady_clock;

struct TClienteRserve::TTls {
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  ~TTls() {
    if (ssl) SSL_free(ssl);
    if (ctx) SSL_CTX_free(ctx);
  }
};

namespace {

// A dedicated TLS port says nothing until the client's hello: this long without the ID string
// on a connection that must be TLS means the handshake goes first.
constexpr int MsEsperaIdAntesDoTls = 1500;

std::string ErroOpenSsl() {
  std::string r;
  while (unsigned long e = ERR_get_error()) {
    char b[256];
    ERR_error_string_n(e, b, sizeof b);
    if (!r.empty()) r += "; ";
    r += b;
  }
  return r.empty() ? "erro desconhecido" : r;
}

bool EnderecoLoopback(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (a.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
    if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) return v6->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

std::string LeBytes4(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return s;
}

}  // namespace

TClienteRserve::TClienteRserve() = default;

TClienteRserve::~TClienteRserve() { Fechar(); }

bool TClienteRserve::Conectado() const { return fd_ >= 0 && !abortado_; }

bool TClienteRserve::Tls() const { return tls_ && tls_->ssl; }

void TClienteRserve::Fechar() {
  if (tls_ && tls_->ssl && fd_ >= 0 && !abortado_) SSL_shutdown(tls_->ssl);  // one try, not waited for
  tls_.reset();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void TClienteRserve::Abortar() {
  abortado_ = true;
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

void TClienteRserve::Caiu(const std::string& detalhe) {
  throw TErroRserve(TFalhaRserve::Caiu, "A conexão com o servidor " + endereco_ + " caiu" +
                                            (detalhe.empty() ? "." : " (" + detalhe + ")."));
}

void TClienteRserve::Aguardar(bool escrita) {
  if (abortado_) throw TErroRserve(TFalhaRserve::Interrompido, "A conexão com o servidor " + endereco_ + " foi encerrada.");
  if (prazo_ && Relogio::now() >= *prazo_) {
    if (falhaPrazo_ == TFalhaRserve::Conexao)
      throw TErroRserve(TFalhaRserve::Conexao, "O servidor " + endereco_ + " não respondeu a tempo.");
    Caiu("sem resposta dentro do prazo");
  }
  if (Espera && !escrita) {
    Espera(fd_);
  } else {
    pollfd p{fd_, static_cast<short>(escrita ? POLLOUT : POLLIN), 0};
    poll(&p, 1, 200);
  }
  if (abortado_) throw TErroRserve(TFalhaRserve::Interrompido, "A conexão com o servidor " + endereco_ + " foi encerrada.");
}

void TClienteRserve::ConectarTcp(const TOpcoesClienteRserve& o) {
  addrinfo dica{};
  dica.ai_family = AF_UNSPEC;
  dica.ai_socktype = SOCK_STREAM;
  addrinfo* lista = nullptr;
  const std::string porta = std::to_string(o.porta);
  const int r = getaddrinfo(o.host.c_str(), porta.c_str(), &dica, &lista);
  if (r != 0)
    throw TErroRserve(TFalhaRserve::Conexao, "Não foi possível encontrar o servidor " + o.host + ": " + gai_strerror(r) + ".");
  std::string ultimoErro = "sem endereço";
  for (addrinfo* a = lista; a; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int c = connect(fd, a->ai_addr, a->ai_addrlen);
    if (c != 0 && errno == EINPROGRESS) {
      fd_ = fd;
      try {
        for (;;) {
          pollfd p{fd, POLLOUT, 0};
          if (poll(&p, 1, 50) > 0) break;
          Aguardar(true);
        }
      } catch (...) {
        fd_ = -1;
        close(fd);
        freeaddrinfo(lista);
        throw;
      }
      fd_ = -1;
      int erro = 0;
      socklen_t n = sizeof erro;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &erro, &n);
      c = erro == 0 ? 0 : -1;
      errno = erro;
    }
    if (c == 0) {
      sockaddr_storage par{};
      socklen_t n = sizeof par;
      getpeername(fd, reinterpret_cast<sockaddr*>(&par), &n);
      loopback_ = EnderecoLoopback(par);
      const int um = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
      // Blocking from now on, but never for long: a read or write gives up after a moment, so
      // a wait can look at its deadline and at Abortar. Without a waiter one recv is the whole
      // wait of a round trip.
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      timeval t{0, 200 * 1000};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
      fd_ = fd;
      freeaddrinfo(lista);
      return;
    }
    ultimoErro = std::strerror(errno);
    close(fd);
  }
  freeaddrinfo(lista);
  throw TErroRserve(TFalhaRserve::Conexao, "Não foi possível conectar ao servidor " + endereco_ + ": " + ultimoErro + ".");
}

void TClienteRserve::IniciarTls(const TOpcoesClienteRserve& o) {
  tls_ = std::make_unique<TTls>();
  tls_->ctx = SSL_CTX_new(TLS_client_method());
  if (!tls_->ctx) throw TErroRserve(TFalhaRserve::Tls, "A conexão segura não pôde ser preparada: " + ErroOpenSsl() + ".");
  SSL_CTX_set_min_proto_version(tls_->ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(tls_->ctx, SSL_VERIFY_PEER, nullptr);
  const int carregou = o.arquivoCa.empty() ? SSL_CTX_set_default_verify_paths(tls_->ctx)
                                           : SSL_CTX_load_verify_locations(tls_->ctx, o.arquivoCa.c_str(), nullptr);
  if (carregou != 1)
    throw TErroRserve(TFalhaRserve::Certificado,
                      "Os certificados " + (o.arquivoCa.empty() ? std::string("do sistema") : "de " + o.arquivoCa) +
                          " não puderam ser lidos: " + ErroOpenSsl() + ".");
  tls_->ssl = SSL_new(tls_->ctx);
  SSL_set_fd(tls_->ssl, fd_);
  in6_addr ip6;
  in_addr ip4;
  if (inet_pton(AF_INET, o.host.c_str(), &ip4) == 1 || inet_pton(AF_INET6, o.host.c_str(), &ip6) == 1) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls_->ssl), o.host.c_str());
  } else {
    SSL_set_tlsext_host_name(tls_->ssl, o.host.c_str());
    SSL_set1_host(tls_->ssl, o.host.c_str());
  }
  for (;;) {
    ERR_clear_error();
    const int r = SSL_connect(tls_->ssl);
    if (r == 1) return;
    const int e = SSL_get_error(tls_->ssl, r);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      Aguardar(e == SSL_ERROR_WANT_WRITE);
      continue;
    }
    const long verificacao = SSL_get_verify_result(tls_->ssl);
    if (verificacao != X509_V_OK)
      throw TErroRserve(TFalhaRserve::Certificado, "O certificado do servidor " + endereco_ + " não foi aceito: " +
                                                       X509_verify_cert_error_string(verificacao) + ".");
    const std::string detalhe = e == SSL_ERROR_SYSCALL || e == SSL_ERROR_ZERO_RETURN ? "o servidor fechou a conexão" : ErroOpenSsl();
    throw TErroRserve(TFalhaRserve::Tls, "A conexão segura (TLS) com o servidor " + endereco_ + " falhou: " + detalhe + ".");
  }
}

size_t TClienteRserve::LerAlgum(char* destino, size_t n, bool bloquear) {
  for (;;) {
    if (abortado_) throw TErroRserve(TFalhaRserve::Interrompido, "A conexão com o servidor " + endereco_ + " foi encerrada.");
    // With a waiter (or not to block at all) nothing may block: the waiter waits instead.
    const bool soOQueChegou = !bloquear || Espera;
    if (soOQueChegou && !(Tls() && SSL_pending(tls_->ssl) > 0)) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 0) == 0) {
        if (!bloquear) return static_cast<size_t>(-1);
        Aguardar(false);
        continue;
      }
    }
    if (Tls()) {
      ERR_clear_error();
      const int r = SSL_read(tls_->ssl, destino, static_cast<int>(std::min<size_t>(n, 1 << 20)));
      if (r > 0) return static_cast<size_t>(r);
      const int e = SSL_get_error(tls_->ssl, r);
      if (e == SSL_ERROR_ZERO_RETURN) return 0;
      if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        if (!bloquear) return static_cast<size_t>(-1);
        Aguardar(e == SSL_ERROR_WANT_WRITE);
        continue;
      }
      if (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) return 0;
      Caiu(ErroOpenSsl());
    }
    const ssize_t r = recv(fd_, destino, n, 0);
    if (r > 0) return static_cast<size_t>(r);
    if (r == 0) return 0;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!bloquear) return static_cast<size_t>(-1);
      Aguardar(false);
      continue;
    }
    if (errno == ECONNRESET || errno == EPIPE) return 0;
    Caiu(std::strerror(errno));
  }
}

void TClienteRserve::LerExato(char* destino, size_t n) {
  while (n > 0) {
    const size_t r = LerAlgum(destino, n, true);
    if (r == 0) Caiu("");
    destino += r;
    n -= r;
  }
}

void TClienteRserve::EnviarTudo(std::string_view dados) {
  while (!dados.empty()) {
    if (abortado_) throw TErroRserve(TFalhaRserve::Interrompido, "A conexão com o servidor " + endereco_ + " foi encerrada.");
    if (Tls()) {
      ERR_clear_error();
      const int r = SSL_write(tls_->ssl, dados.data(), static_cast<int>(std::min<size_t>(dados.size(), 1 << 20)));
      if (r > 0) {
        dados.remove_prefix(static_cast<size_t>(r));
        continue;
      }
      const int e = SSL_get_error(tls_->ssl, r);
      if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        Aguardar(e == SSL_ERROR_WANT_WRITE);
        continue;
      }
      Caiu(e == SSL_ERROR_SYSCALL ? std::string(std::strerror(errno)) : ErroOpenSsl());
    }
    const ssize_t r = send(fd_, dados.data(), dados.size(), MSG_NOSIGNAL);
    if (r > 0) {
      dados.remove_prefix(static_cast<size_t>(r));
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      Aguardar(true);
      continue;
    }
    Caiu(r < 0 ? std::strerror(errno) : "");
  }
}

void TClienteRserve::Conectar(const TOpcoesClienteRserve& o) {
  Fechar();
  abortado_ = false;
  metodo_.clear();
  decod_ = qap::TDecodificador();
  endereco_ = o.host + ":" + std::to_string(o.porta);
  // OpenSSL writes through write(): a peer that left must fail the write, not end the program.
  struct sigaction atual{};
  if (sigaction(SIGPIPE, nullptr, &atual) == 0 && atual.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
  prazo_ = Relogio::now() + std::chrono::seconds(o.segundosConexao);
  falhaPrazo_ = TFalhaRserve::Conexao;
  try {
    ConectarTcp(o);
    bool idLido = false;
    char id[qap::TamanhoIdentificacao];
    if (o.tls) {
      pollfd p{fd_, POLLIN, 0};
      const auto limite = Relogio::now() + std::chrono::milliseconds(MsEsperaIdAntesDoTls);
      while (Relogio::now() < limite && poll(&p, 1, 50) == 0) {
        if (Espera) Espera(-1);
        if (abortado_) Aguardar(false);
      }
      if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) {
        IniciarTls(o);  // a dedicated TLS port
      } else {
        LerExatoOuNaoRserve(id);
        idLido = true;
      }
    }
    if (!idLido) LerExatoOuNaoRserve(id);
    const auto ident = qap::LerIdentificacao(std::string_view(id, sizeof id));
    if (!ident)
      throw TErroRserve(TFalhaRserve::NaoRserve, "O servidor em " + endereco_ + " não é um Rserve (a resposta não é a de um Rserve).");
    id_ = *ident;
    if (o.tls && !Tls()) {
      if (!id_.tls)
        throw TErroRserve(TFalhaRserve::TlsAusente, "O servidor " + endereco_ +
                                                         " não oferece conexão segura (TLS), que esta conexão exige; nada foi enviado.");
      const TRespostaRserve r = Pedir(qap::CMD_switch, qap::ParametroTexto("TLS"));
      if (!r.ok)
        throw TErroRserve(TFalhaRserve::TlsAusente, "O servidor " + endereco_ + " recusou passar a conexão para TLS (código " +
                                                         std::to_string(r.status) + "); nada foi enviado.");
      IniciarTls(o);
    }
    Login(o);
  } catch (...) {
    prazo_.reset();
    Fechar();
    throw;
  }
  prazo_.reset();
}

void TClienteRserve::LerExatoOuNaoRserve(char* id) {
  size_t lidos = 0;
  while (lidos < qap::TamanhoIdentificacao) {
    const size_t r = LerAlgum(id + lidos, qap::TamanhoIdentificacao - lidos, true);
    if (r == 0)
      throw TErroRserve(TFalhaRserve::NaoRserve, "O servidor em " + endereco_ +
                                                      " fechou a conexão sem se identificar: não é um Rserve, ou recusou este endereço.");
    lidos += r;
    if (lidos >= 4 && std::memcmp(id, "Rsrv", 4) != 0) break;  // no need to wait for the rest
  }
  if (lidos < qap::TamanhoIdentificacao) std::memset(id + lidos, 0, qap::TamanhoIdentificacao - lidos);
}

void TClienteRserve::Login(const TOpcoesClienteRserve& o) {
  if (!id_.senhaTexto && !id_.senhaCrypt) return;  // the server asks for none
  const auto recusado = [&] {
    return TErroRserve(TFalhaRserve::Autenticacao, "O servidor " + endereco_ + " recusou o usuário ou a senha.");
  };
  const auto enviar = [&](uint32_t comando, const std::string& dados) {
    try {
      const TRespostaRserve r = Pedir(comando, dados);
      if (!r.ok) throw recusado();
    } catch (const TErroRserve& e) {
      // Rserve closes the connection after a refused login.
      if (e.Falha() == TFalhaRserve::Caiu) throw recusado();
      throw;
    }
  };
  if (Tls() && id_.senhaTexto) {
    enviar(qap::CMD_login, qap::ParametroTexto(o.usuario + "\n" + o.senha));
    metodo_ = "texto";
    return;
  }
  // RSA: the password goes encrypted with the server's key, over any connection.
  const TRespostaRserve chave = Pedir(qap::CMD_keyReq, qap::ParametroTexto("rsa-authkey"));
  if (chave.ok && chave.dados.size() > 8) {
    LoginRsa(o, chave.dados);
    metodo_ = "rsa";
    return;
  }
  if (id_.senhaCrypt && id_.sal.size() == 2) {
    crypt_data dados{};
    const char* c = crypt_r(o.senha.c_str(), id_.sal.c_str(), &dados);
    // This system's crypt may lack the old DES hash Rserve asks for ("*" means it failed).
    if (c && *c && *c != '*') {
      enviar(qap::CMD_login, qap::ParametroTexto(o.usuario + "\n" + c));
      metodo_ = "crypt";
      return;
    }
  }
  if (id_.senhaTexto) {
    if (!Tls() && !loopback_ && !(o.confirmarSenhaInsegura && o.confirmarSenhaInsegura()))
      throw TErroRserve(TFalhaRserve::SenhaInsegura, "A senha não foi enviada: a conexão com o servidor " + endereco_ +
                                                         " não é segura (nem TLS nem local).");
    enviar(qap::CMD_login, qap::ParametroTexto(o.usuario + "\n" + o.senha));
    metodo_ = "texto";
    return;
  }
  throw TErroRserve(TFalhaRserve::SemMetodo, "O servidor " + endereco_ +
                                                 " pede uma forma de login que não pode ser feita daqui (crypt sem DES neste "
                                                 "sistema, sem RSA e sem senha em texto).");
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void TClienteRserve::LoginRsa(const TOpcoesClienteRserve& o, const std::string& chave) {
  const auto protocolo = [&] {
    return TErroRserve(TFalhaRserve::Protocolo, "O servidor " + endereco_ + " mandou uma chave de login malformada.");
  };
  const auto* b = reinterpret_cast<const unsigned char*>(chave.data());
  const size_t nChave = b[0] | (b[1] << 8);
  if (chave.size() < 4 + nChave + 4) throw protocolo();
  const size_t nPublica = b[4 + nChave] | (b[5 + nChave] << 8);
  if (chave.size() < 8 + nChave + nPublica) throw protocolo();
  const unsigned char* p = b + 8 + nChave;
  RSA* rsa = d2i_RSAPublicKey(nullptr, &p, static_cast<long>(nPublica));
  if (!rsa) throw protocolo();
  const std::string credenciais = o.usuario + "\n" + o.senha;
  std::string claro = LeBytes4(static_cast<uint32_t>(nChave));
  claro.append(chave, 4, nChave);
  claro += LeBytes4(static_cast<uint32_t>(credenciais.size()));
  claro += credenciais;
  const int bloco = RSA_size(rsa);
  const size_t maximo = static_cast<size_t>(bloco) - 42;  // OAEP with SHA-1
  std::string cifrado;
  for (size_t i = 0; i < claro.size(); i += maximo) {
    const size_t n = std::min(maximo, claro.size() - i);
    std::string saida(static_cast<size_t>(bloco), '\0');
    const int r = RSA_public_encrypt(static_cast<int>(n), reinterpret_cast<const unsigned char*>(claro.data() + i),
                                     reinterpret_cast<unsigned char*>(saida.data()), rsa, RSA_PKCS1_OAEP_PADDING);
    if (r <= 0) {
      RSA_free(rsa);
      throw TErroRserve(TFalhaRserve::Protocolo, "A senha não pôde ser cifrada: " + ErroOpenSsl() + ".");
    }
    cifrado.append(saida, 0, static_cast<size_t>(r));
  }
  RSA_free(rsa);
  try {
    const TRespostaRserve r = Pedir(qap::CMD_secLogin, qap::ParametroBytes(cifrado));
    if (r.ok) return;
  } catch (const TErroRserve& e) {
    if (e.Falha() != TFalhaRserve::Caiu) throw;
  }
  throw TErroRserve(TFalhaRserve::Autenticacao, "O servidor " + endereco_ + " recusou o usuário ou a senha.");
}
#pragma GCC diagnostic pop

TRespostaRserve TClienteRserve::AguardarResposta() {
  char buf[64 * 1024];
  for (;;) {
    std::optional<qap::TMensagem> m;
    try {
      m = decod_.Proxima();
    } catch (const qap::TErroQap& e) {
      Abortar();
      throw TErroRserve(TFalhaRserve::Protocolo, "O servidor " + endereco_ + " mandou uma resposta recusada: " + e.what() + ".");
    }
    if (!m) {
      const size_t r = LerAlgum(buf, sizeof buf, true);
      if (r == 0) Caiu("");
      decod_.Acrescentar(buf, r);
      continue;
    }
    if (qap::EhResposta(m->comando)) {
      TRespostaRserve resposta;
      resposta.ok = qap::EhOk(m->comando);
      resposta.status = qap::Status(m->comando);
      resposta.dados = std::move(m->dados);
      return resposta;
    }
    const bool pergunta = qap::EhOobMsg(m->comando);
    if (!pergunta && !qap::EhOobSend(m->comando)) {
      Abortar();
      throw TErroRserve(TFalhaRserve::Protocolo, "O servidor " + endereco_ + " mandou uma mensagem inesperada (comando " +
                                                     std::to_string(m->comando) + ").");
    }
    qap::TValor valor;
    try {
      valor = qap::ValorDaResposta(m->dados);
    } catch (const qap::TErroQap& e) {
      Abortar();
      throw TErroRserve(TFalhaRserve::Protocolo, "O servidor " + endereco_ + " mandou uma mensagem recusada: " + e.what() + ".");
    }
    const int codigo = static_cast<int>(m->comando & 0xfff);
    if (pergunta) {
      std::string texto;
      if (AoPerguntarOob) texto = AoPerguntarOob(codigo, valor);
      EnviarTudo(qap::Codificar(qap::RESP_OK, qap::ParametroTexto(texto), m->id));
    } else if (AoReceberOob) {
      AoReceberOob(codigo, valor);
    }
  }
}

TRespostaRserve TClienteRserve::Pedir(uint32_t comando, const std::string& dados) {
  if (fd_ < 0) Caiu("não conectado");
  EnviarTudo(qap::Codificar(comando, dados));
  return AguardarResposta();
}

TRespostaRserve TClienteRserve::PedirCodificado(std::string_view mensagem) {
  if (fd_ < 0) Caiu("não conectado");
  EnviarTudo(mensagem);
  return AguardarResposta();
}

std::vector<TRespostaRserve> TClienteRserve::PedirVarios(const std::vector<std::pair<uint32_t, std::string>>& pedidos) {
  if (fd_ < 0) Caiu("não conectado");
  std::string tudo;
  for (const auto& [c, d] : pedidos) tudo += qap::Codificar(c, d);
  EnviarTudo(tudo);
  std::vector<TRespostaRserve> r;
  r.reserve(pedidos.size());
  for (size_t i = 0; i < pedidos.size(); ++i) r.push_back(AguardarResposta());
  return r;
}

bool TClienteRserve::VerificarOcioso() {
  if (fd_ < 0 || abortado_) return false;
  char buf[16 * 1024];
  for (;;) {
    size_t r;
    try {
      r = LerAlgum(buf, sizeof buf, false);
    } catch (const TErroRserve&) {
      return false;
    }
    if (r == static_cast<size_t>(-1)) return true;
    if (r == 0) return false;
    decod_.Acrescentar(buf, r);
    // Rserve sends nothing between commands; anything whole that came is out-of-band.
    try {
      while (auto m = decod_.Proxima()) {
        if (!qap::EhOobSend(m->comando)) return false;
        if (AoReceberOob) AoReceberOob(static_cast<int>(m->comando & 0xfff), qap::ValorDaResposta(m->dados));
      }
    } catch (const qap::TErroQap&) {
      return false;
    }
  }
}
