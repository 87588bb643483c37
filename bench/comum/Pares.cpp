#include "Pares.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "Medidas.h"

namespace {
void LerTudo(int fd, char* destino, size_t n) {
  while (n > 0) {
    const ssize_t lidos = read(fd, destino, n);
    if (lidos < 0 && errno == EINTR) continue;
    if (lidos <= 0) throw std::runtime_error(lidos == 0 ? "canal fechado" : std::strerror(errno));
    destino += lidos;
    n -= static_cast<size_t>(lidos);
  }
}

void EscreverTudo(int fd, const char* dados, size_t n) {
  while (n > 0) {
    const ssize_t escritos = write(fd, dados, n);
    if (escritos < 0 && errno == EINTR) continue;
    if (escritos <= 0) throw std::runtime_error(std::strerror(errno));
    dados += escritos;
    n -= static_cast<size_t>(escritos);
  }
}

void PorLe32(std::string& s, size_t pos, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[pos + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}

uint32_t LerLe32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

int PortaLivre() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in endereco{};
  endereco.sin_family = AF_INET;
  endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t tamanho = sizeof endereco;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&endereco), &tamanho) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("sem porta livre");
  }
  close(fd);
  return ntohs(endereco.sin_port);
}

int Conectar(int porta) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in endereco{};
  endereco.sin_family = AF_INET;
  endereco.sin_port = htons(static_cast<uint16_t>(porta));
  endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// QAP1 (Rserve's documented protocol): every message is a 16-byte header of little-endian
// ints (command, length of the data, offset, high half of the length), then the data; each
// parameter in the data is one byte of type and three of length, then its bytes.
constexpr uint32_t CMD_voidEval = 0x002;
constexpr uint32_t CMD_RESP = 0x10000;
constexpr uint32_t RESP_OK = CMD_RESP | 0x0001;
constexpr uint8_t DT_STRING = 4;
constexpr size_t TamanhoCabecalhoQap = 16;
}  // namespace

TPingPong::TPingPong(size_t pedido, size_t resposta) : pedido_(pedido, 'p'), resposta_(resposta, 'r') {
  int par[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, par) != 0) throw std::runtime_error("socketpair");
  filho_ = fork();
  if (filho_ < 0) throw std::runtime_error("fork");
  if (filho_ == 0) {
    close(par[0]);
    std::string buffer(pedido, '\0');
    try {
      for (;;) {
        LerTudo(par[1], buffer.data(), buffer.size());
        EscreverTudo(par[1], resposta_.data(), resposta_.size());
      }
    } catch (...) {
    }
    _exit(0);
  }
  close(par[1]);
  fd_ = par[0];
}

TPingPong::~TPingPong() {
  close(fd_);
  if (filho_ > 0) waitpid(filho_, nullptr, 0);
}

void TPingPong::Ida() {
  EscreverTudo(fd_, pedido_.data(), pedido_.size());
  LerTudo(fd_, resposta_.data(), resposta_.size());
}

TServidorRserve::TServidorRserve(const std::string& pasta) {
  namespace fs = std::filesystem;
  const std::string binario = "/usr/lib/R/site-library/Rserve/libs/Rserve";
  if (!fs::exists(binario)) throw std::runtime_error("Rserve não instalado (" + binario + ")");
  const std::string conf = pasta + "Rserv.conf";
  GravarArquivo(conf, "remote disable\ndaemon disable\nworkdir " + pasta + "rserve-wd\n");
  porta_ = PortaLivre();
  pid_ = Iniciar({"R", "CMD", binario, "--RS-port", std::to_string(porta_), "--RS-conf", conf, "--no-save"},
                 true, true);
  const auto limite = Relogio::now() + std::chrono::seconds(30);
  while (Relogio::now() < limite) {
    const int fd = Conectar(porta_);
    if (fd >= 0) {
      close(fd);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Encerrar(pid_);
  throw std::runtime_error("Rserve não respondeu na porta " + std::to_string(porta_));
}

TServidorRserve::~TServidorRserve() { Encerrar(pid_); }

TClienteQapMinimo::TClienteQapMinimo(int porta) {
  fd_ = Conectar(porta);
  if (fd_ < 0) throw std::runtime_error("não conectou ao Rserve");
  const int um = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
  char id[32];
  LerTudo(fd_, id, sizeof id);
  if (std::memcmp(id, "Rsrv", 4) != 0 || std::memcmp(id + 8, "QAP1", 4) != 0)
    throw std::runtime_error("resposta inesperada do Rserve: " + std::string(id, 12));
  // An "AR.." attribute would demand CMD_login first; ours is configured without one.
  for (size_t i = 12; i + 4 <= sizeof id; i += 4)
    if (std::memcmp(id + i, "AR", 2) == 0) throw std::runtime_error("Rserve pede autenticação");
}

TClienteQapMinimo::~TClienteQapMinimo() { close(fd_); }

void TClienteQapMinimo::VoidEval(const std::string& comando) {
  // DT_STRING: zero-terminated, padded with zeros to a multiple of 4.
  const size_t corpo = (comando.size() + 1 + 3) & ~size_t{3};
  pedido_.assign(TamanhoCabecalhoQap + 4 + corpo, '\0');
  PorLe32(pedido_, 0, CMD_voidEval);
  PorLe32(pedido_, 4, static_cast<uint32_t>(4 + corpo));
  PorLe32(pedido_, TamanhoCabecalhoQap, static_cast<uint32_t>(DT_STRING) | static_cast<uint32_t>(corpo << 8));
  std::memcpy(pedido_.data() + TamanhoCabecalhoQap + 4, comando.data(), comando.size());
  EscreverTudo(fd_, pedido_.data(), pedido_.size());

  char cabecalho[TamanhoCabecalhoQap];
  LerTudo(fd_, cabecalho, sizeof cabecalho);
  const uint32_t resposta = LerLe32(cabecalho);
  uint32_t resto = LerLe32(cabecalho + 4);
  char lixo[256];
  while (resto > 0) {  // voidEval answers without data, but a server may add some
    const size_t n = std::min<size_t>(resto, sizeof lixo);
    LerTudo(fd_, lixo, n);
    resto -= static_cast<uint32_t>(n);
  }
  if ((resposta & 0xffffff) != RESP_OK)
    throw std::runtime_error("Rserve recusou \"" + comando + "\" (código " + std::to_string(resposta >> 24) + ")");
}
