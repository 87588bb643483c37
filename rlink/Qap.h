#pragma once
// QAP1, Rserve's wire: the 32-byte ID string, messages (a 16-byte header of little-endian ints:
// command, length, message id, high half of the length; then the data), the parameters inside a
// message's data and the R values (REXP) the answers carry. Plain C++: no sockets here, so every
// byte boundary and every malformed answer can be tested on its own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qap {

// A stream or value that breaks the protocol; the connection cannot go on after it.
class TErroQap : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Commands (client -> server) and the flags of the server's messages.
enum : uint32_t {
  CMD_login = 0x001,
  CMD_voidEval = 0x002,
  CMD_eval = 0x003,
  CMD_switch = 0x005,
  CMD_keyReq = 0x006,
  CMD_secLogin = 0x007,
  CMD_openFile = 0x010,
  CMD_createFile = 0x011,
  CMD_closeFile = 0x012,
  CMD_readFile = 0x013,
  CMD_writeFile = 0x014,
  CMD_removeFile = 0x015,
  CMD_setSEXP = 0x020,
  CMD_setEncoding = 0x082,
  CMD_RESP = 0x10000,
  RESP_OK = CMD_RESP | 0x0001,
  RESP_ERR = CMD_RESP | 0x0002,
  CMD_OOB = 0x20000,
  OOB_SEND = CMD_OOB | 0x1000,
  OOB_MSG = CMD_OOB | 0x2000,
};

// Rserve's own error codes in a RESP_ERR's status.
enum : int {
  ERR_auth_failed = 0x41,
  ERR_conn_broken = 0x42,
  ERR_inv_cmd = 0x43,
  ERR_inv_par = 0x44,
  ERR_Rerror = 0x45,
  ERR_IOerror = 0x46,
  ERR_notOpen = 0x47,
  ERR_accessDenied = 0x48,
  ERR_unsupportedCmd = 0x49,
  ERR_unknownCmd = 0x4a,
  ERR_data_overflow = 0x4b,
  ERR_object_too_big = 0x4c,
  ERR_out_of_mem = 0x4d,
  ERR_disabled = 0x61,
  ERR_unavailable = 0x62,
  ERR_cryptError = 0x63,
  ERR_securityClose = 0x64,
};

// Parameter types (DT_*) and value types (XT_*).
enum : uint8_t { DT_INT = 1, DT_STRING = 4, DT_BYTESTREAM = 5, DT_SEXP = 10, DT_LARGE = 64 };

inline constexpr size_t TamanhoCabecalho = 16;
inline constexpr size_t TamanhoIdentificacao = 32;
// A parameter's length fits in 24 bits unless DT_LARGE is set.
inline constexpr size_t MaximoParametroCurto = 0xfffff0;

struct TMensagem {
  uint32_t comando = 0;
  uint32_t id = 0;
  std::string dados;
};

inline bool EhResposta(uint32_t c) { return (c & 0xfffff) == RESP_OK || (c & 0xfffff) == RESP_ERR; }
inline bool EhOk(uint32_t c) { return (c & 0xfffff) == RESP_OK; }
inline bool EhOobSend(uint32_t c) { return (c & 0x0ffff000) == OOB_SEND; }
inline bool EhOobMsg(uint32_t c) { return (c & 0x0ffff000) == OOB_MSG; }
// The status byte of a response: Rserve's ERR_* code, a parse status, or R's error code.
inline int Status(uint32_t c) { return static_cast<int>((c >> 24) & 127); }

// The whole message: header, then `dados`.
std::string Codificar(uint32_t comando, std::string_view dados, uint32_t id = 0);
// One parameter: its type and length word (with DT_LARGE beyond 24 bits), then its bytes.
std::string Parametro(uint8_t tipo, std::string_view conteudo);
// DT_STRING: the text, a zero, padded with zeros to a multiple of 4.
std::string ParametroTexto(std::string_view texto);
std::string ParametroBytes(std::string_view bytes);
std::string ParametroInteiro(int32_t valor);

// Takes a stream in pieces of any size and gives back whole messages. A message longer than
// `limite` is refused as soon as its header says so, before anything is allocated for it.
class TDecodificador {
 public:
  explicit TDecodificador(uint64_t limite = uint64_t{1} << 31) : limite_(limite) {}
  void Acrescentar(const char* dados, size_t n);
  void Acrescentar(std::string_view s) { Acrescentar(s.data(), s.size()); }
  // The next whole message, if one has arrived; raises TErroQap on an oversized length.
  std::optional<TMensagem> Proxima();
  // Bytes held for a message not yet whole.
  size_t Pendentes() const { return buffer_.size() - inicio_; }

 private:
  std::string buffer_;
  size_t inicio_ = 0;
  uint64_t limite_;
};

// What the 32-byte ID string announces.
struct TIdentificacao {
  std::string versao;      // "0103"
  bool senhaTexto = false;  // ARpt
  bool senhaCrypt = false;  // ARuc
  std::string sal;          // the two crypt salt characters after "K"
  bool tls = false;         // CMD_switch "TLS" is offered
  std::string versaoR;      // "Rxyz" attribute, when given
};
// Nothing when the bytes are not an Rserve QAP1 ID string.
std::optional<TIdentificacao> LerIdentificacao(std::string_view id);

struct TParametroLido {
  uint8_t tipo = 0;  // without DT_LARGE
  std::string_view conteudo;
};
// The parameters in a message's data; raises TErroQap when one runs past the end.
std::vector<TParametroLido> LerParametros(std::string_view dados);

// An R value as QAP1 carries it.
struct TValor {
  enum class TTipo {
    Nulo, Inteiros, Reais, Complexos, Logicos, Bytes, Textos, Simbolo,
    Lista,          // generic vector, pairlist or language without tags
    ListaRotulada,  // pairlist or language with tags (nomes holds them)
    Closure, S4, Desconhecido
  };
  TTipo tipo = TTipo::Nulo;
  std::vector<std::optional<int32_t>> inteiros;  // NA: nullopt
  std::vector<double> reais;                     // NA and NaN as R has them
  std::vector<double> complexos;                 // re, im, re, im, ...
  std::vector<std::optional<bool>> logicos;      // NA: nullopt
  std::string bytes;
  std::vector<std::optional<std::string>> textos;  // NA: nullopt; Simbolo: its name in textos[0]
  std::vector<TValor> elementos;
  std::vector<std::string> nomes;  // ListaRotulada's tags
  int tipoDesconhecido = 0;        // Desconhecido: R's SEXP type
  std::shared_ptr<TValor> atributos;

  // The attribute `nome` (a tagged list of attributes), or null.
  const TValor* Atributo(std::string_view nome) const;
};

// The value as QAP1 carries it (the content of a DT_SEXP parameter), for CMD_setSEXP: Nulo,
// Inteiros, Reais, Logicos, Bytes, Textos and Lista, with their attributes; other kinds raise
// TErroQap. Values past 24 bits of length use the long header.
std::string CodificarValor(const TValor& v);

// The whole message of `comando` (CMD_voidEval, CMD_eval) whose one parameter is the value
//   `{`(<funcao>("<texto>"), <simbolo>, <fim>())
// as DT_SEXP: Rserve (1.8 on) evaluates it at top level without parsing anything, and `{`
// makes no function context, so what <simbolo> evaluates runs as a top-level command. Written
// into `destino` in one pass, the text copied once. Raises TErroQap for a text with a zero byte.
void CodificarBlocoComTexto(std::string& destino, uint32_t comando, std::string_view funcao, std::string_view texto,
                            std::string_view simbolo, std::string_view fim);

// Reads a DT_SEXP parameter's content. Nesting deeper than `profundidadeMaxima` and any length
// that does not fit are refused with TErroQap.
TValor LerValor(std::string_view conteudo, int profundidadeMaxima = 64);

// The value of the first DT_SEXP parameter of an answer's data.
TValor ValorDaResposta(std::string_view dados);

}  // namespace qap
