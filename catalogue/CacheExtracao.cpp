#include "CacheExtracao.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <QCryptographicHash>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>

#include "DiretorioZip.h"
#include "PastaExtracao.h"

namespace {

// The format's name and version; a record of another version is a doubt.
constexpr std::string_view Cabecalho = "ondrix-extracao 2\n";
// A record larger than this is not read (and so never trusted): a package of that many members
// simply extracts every time.
constexpr size_t MaxRegistro = 32u << 20;

int64_t Nanos(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

std::string Hex(std::string_view bytes) {
  static const char digitos[] = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    s += digitos[b >> 4];
    s += digitos[b & 15];
  }
  return s;
}

std::string Sha256(std::string_view dados) {
  const QByteArray r = QCryptographicHash::hash(QByteArrayView(dados.data(), static_cast<qsizetype>(dados.size())),
                                                QCryptographicHash::Sha256);
  return Hex(std::string_view(r.constData(), static_cast<size_t>(r.size())));
}

// The record's own checksum: it only has to catch a record cut short or damaged, and is read at
// every start for every package.
uint32_t Crc(std::string_view dados) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  while (!dados.empty()) {
    const uInt parte = static_cast<uInt>(std::min<size_t>(dados.size(), 1u << 30));
    crc = ::crc32(crc, reinterpret_cast<const Bytef*>(dados.data()), parte);
    dados.remove_prefix(parte);
  }
  return static_cast<uint32_t>(crc);
}

// Little-endian numbers and length-prefixed bytes.
void Por(std::string& s, uint64_t v) {
  char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(v >> (8 * i));
  s.append(b, 8);
}
void Por(std::string& s, std::string_view bytes) {
  Por(s, static_cast<uint64_t>(bytes.size()));
  s.append(bytes);
}

class TLeitura {
 public:
  explicit TLeitura(std::string_view dados) : resto_(dados) {}
  bool Ok() const { return ok_; }
  bool Fim() const { return ok_ && resto_.empty(); }
  uint64_t Numero() {
    if (resto_.size() < 8) return Falha(), 0;
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(resto_[i])) << (8 * i);
    resto_.remove_prefix(8);
    return v;
  }
  int64_t Sinal() { return static_cast<int64_t>(Numero()); }
  std::string_view Bytes() {
    const uint64_t n = Numero();
    if (!ok_ || n > resto_.size()) return Falha(), std::string_view();
    const std::string_view v = resto_.substr(0, n);
    resto_.remove_prefix(n);
    return v;
  }
  bool Marca() {
    const uint64_t v = Numero();
    if (v > 1) Falha();
    return ok_ && v == 1;
  }

 private:
  void Falha() { ok_ = false; }
  std::string_view resto_;
  bool ok_ = true;
};

bool NomeDeMembro(std::string_view nome) {
  return !nome.empty() && nome.find('/') == std::string_view::npos && nome != "." && nome != ".." &&
         nome.find('\0') == std::string_view::npos;
}

bool Igual(const TMembroExtraido& m, const struct stat& st) {
  return S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == m.Tamanho && Nanos(st.st_mtim) == m.Modificado &&
         Nanos(st.st_ctim) == m.Alterado;
}

bool MembroEmDia(int pasta, const TMembroExtraido& m) {
  struct stat st {};
  return ::fstatat(pasta, m.Nome.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && Igual(m, st);
}

}  // namespace

std::optional<TAssinaturaArquivo> IdentificarArquivo(const std::string& caminho) {
  TDescritor fd(::open(caminho.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  TAssinaturaArquivo id;
  id.Dispositivo = static_cast<uint64_t>(st.st_dev);
  id.Inode = static_cast<uint64_t>(st.st_ino);
  id.Tamanho = static_cast<uint64_t>(st.st_size);
  id.Modificado = Nanos(st.st_mtim);
  id.Alterado = Nanos(st.st_ctim);

  // The central directory the reader takes, then to the end: every member's name, sizes and
  // CRC, and the end records with the comment. Usually inside the tail already read.
  std::string cauda;
  const std::optional<TDiretorioCentral> diretorio = LocalizarDiretorioCentral(fd.get(), id.Tamanho, &cauda);
  if (!diretorio) return std::nullopt;
  const uint64_t inicioCauda = id.Tamanho - cauda.size();
  if (diretorio->inicio >= inicioCauda) {
    id.Resumo = Sha256(std::string_view(cauda).substr(static_cast<size_t>(diretorio->inicio - inicioCauda)));
    return id;
  }
  std::string dados;
  if (!LerEm(fd.get(), diretorio->inicio, static_cast<size_t>(id.Tamanho - diretorio->inicio), dados)) return std::nullopt;
  id.Resumo = Sha256(dados);
  return id;
}

bool TRegistroExtracao::MembroIgual(std::string_view nome, const struct stat& st) const {
  for (const auto& m : Membros)
    if (m.Nome == nome) return Igual(m, st);
  return false;
}

std::string TRegistroExtracao::Serializar() const {
  std::string s(Cabecalho);
  Por(s, uint64_t{0});  // the record's length, filled in at the end
  s.reserve(256 + Pacote.size() + Arquivo.size() + (Indice ? Indice->size() : 0) +
            (Documento ? Documento->Caminho.size() + 2 * static_cast<size_t>(Documento->Texto.size()) : 0));
  Por(s, Pacote);
  Por(s, Arquivo);
  const auto& i = Identidade;
  Por(s, i.Dispositivo);
  Por(s, i.Inode);
  Por(s, i.Tamanho);
  Por(s, static_cast<uint64_t>(i.Modificado));
  Por(s, static_cast<uint64_t>(i.Alterado));
  Por(s, i.Resumo);
  Por(s, LimiteMembro);
  Por(s, LimitePacote);
  Por(s, LimiteRazao);
  Por(s, static_cast<uint64_t>(Membros.size()));
  for (const auto& m : Membros) {
    Por(s, m.Nome);
    Por(s, m.Tamanho);
    Por(s, static_cast<uint64_t>(m.Modificado));
    Por(s, static_cast<uint64_t>(m.Alterado));
  }
  Por(s, uint64_t{Indice ? 1u : 0u});
  if (Indice) Por(s, *Indice);
  Por(s, uint64_t{Documento ? 1u : 0u});
  if (Documento) {
    Por(s, Documento->Caminho);
    Por(s, std::string_view(reinterpret_cast<const char*>(Documento->Texto.utf16()),
                            2 * static_cast<size_t>(Documento->Texto.size())));
  }
  const uint64_t tamanho = s.size() + 4;
  for (int k = 0; k < 8; ++k) s[Cabecalho.size() + static_cast<size_t>(k)] = static_cast<char>(tamanho >> (8 * k));
  const uint32_t crc = Crc(s);
  for (int k = 0; k < 4; ++k) s += static_cast<char>(crc >> (8 * k));
  return s;
}

std::optional<TRegistroExtracao> TRegistroExtracao::Desserializar(std::string_view texto) {
  if (texto.size() < Cabecalho.size() + 4 || texto.substr(0, Cabecalho.size()) != Cabecalho) return std::nullopt;
  // The last four bytes are the checksum of everything before them.
  const std::string_view corpo = texto.substr(0, texto.size() - 4);
  uint32_t crc = 0;
  for (int k = 0; k < 4; ++k) crc |= static_cast<uint32_t>(static_cast<unsigned char>(texto[corpo.size() + k])) << (8 * k);
  if (crc != Crc(corpo)) return std::nullopt;

  TLeitura l(corpo.substr(Cabecalho.size()));
  if (l.Numero() != texto.size()) return std::nullopt;
  TRegistroExtracao r;
  r.Pacote = l.Bytes();
  r.Arquivo = l.Bytes();
  auto& i = r.Identidade;
  i.Dispositivo = l.Numero();
  i.Inode = l.Numero();
  i.Tamanho = l.Numero();
  i.Modificado = l.Sinal();
  i.Alterado = l.Sinal();
  i.Resumo = l.Bytes();
  r.LimiteMembro = l.Numero();
  r.LimitePacote = l.Numero();
  r.LimiteRazao = l.Numero();
  const uint64_t membros = l.Numero();
  // Each member takes at least its four numbers: a count past that is a damaged record.
  if (!l.Ok() || i.Resumo.size() != 64 || membros > corpo.size() / 32) return std::nullopt;
  r.Membros.reserve(static_cast<size_t>(membros));
  for (uint64_t k = 0; k < membros; ++k) {
    TMembroExtraido m;
    m.Nome = l.Bytes();
    m.Tamanho = l.Numero();
    m.Modificado = l.Sinal();
    m.Alterado = l.Sinal();
    if (!l.Ok() || !NomeDeMembro(m.Nome)) return std::nullopt;
    r.Membros.push_back(std::move(m));
  }
  if (l.Marca()) r.Indice = std::string(l.Bytes());
  if (l.Marca()) {
    TDocumento d;
    d.Caminho = l.Bytes();
    const std::string_view texto16 = l.Bytes();
    if (texto16.size() % 2) return std::nullopt;
    d.Texto = QString(static_cast<qsizetype>(texto16.size() / 2), Qt::Uninitialized);
    std::memcpy(d.Texto.data(), texto16.data(), texto16.size());
    r.Documento = std::move(d);
  }
  if (!l.Fim()) return std::nullopt;
  return r;
}

std::optional<TRegistroExtracao> TRegistroExtracao::Ler(int temp, const std::string& numero) {
  TDescritor fd(::openat(temp, NomeArquivo(numero).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  // Most records fit in one read; the length they begin with says whether more must follow.
  char bloco[16384];
  ssize_t n;
  do n = ::pread(fd.get(), bloco, sizeof bloco, 0);
  while (n < 0 && errno == EINTR);
  const size_t inicio = Cabecalho.size() + 8;
  if (n < static_cast<ssize_t>(inicio)) return std::nullopt;
  uint64_t tamanho = 0;
  for (size_t k = 0; k < 8; ++k) tamanho |= static_cast<uint64_t>(static_cast<unsigned char>(bloco[Cabecalho.size() + k])) << (8 * k);
  if (tamanho == static_cast<uint64_t>(n)) return Desserializar(std::string_view(bloco, static_cast<size_t>(n)));
  if (static_cast<size_t>(n) < sizeof bloco || tamanho < sizeof bloco || tamanho > MaxRegistro) return std::nullopt;
  // A long one: read whole, and nothing may follow it.
  struct stat st {};
  std::string texto;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != tamanho ||
      !LerEm(fd.get(), 0, static_cast<size_t>(tamanho), texto))
    return std::nullopt;
  return Desserializar(texto);
}

bool TRegistroExtracao::Gravar(int temp, const std::string& numero) const {
  const std::string texto = Serializar();
  if (texto.size() > MaxRegistro) return false;
  const std::string final = NomeArquivo(numero), temporario = "." + final + ".novo";
  ::unlinkat(temp, temporario.c_str(), 0);
  TDescritor fd(::openat(temp, temporario.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) return false;
  // Not flushed to disk: a record cut short by a crash fails its checksum and only costs one
  // extraction.
  size_t escritos = 0;
  while (escritos < texto.size()) {
    const ssize_t n = ::write(fd.get(), texto.data() + escritos, texto.size() - escritos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    escritos += static_cast<size_t>(n);
  }
  if (fd.Fechar() != 0 || escritos != texto.size() || ::renameat(temp, temporario.c_str(), temp, final.c_str()) != 0) {
    ::unlinkat(temp, temporario.c_str(), 0);
    return false;
  }
  return true;
}

void TRegistroExtracao::Remover(int temp, const std::string& numero) {
  ::unlinkat(temp, NomeArquivo(numero).c_str(), 0);
}

std::optional<TRegistroExtracao> ExtracaoEmDia(int temp, const std::string& numero, const std::string& pacote,
                                               const std::string& arquivo, const TLimitesExtracao& limites) {
  auto registro = TRegistroExtracao::Ler(temp, numero);
  if (!registro || registro->Pacote != pacote || registro->Arquivo != arquivo ||
      registro->LimiteMembro != limites.Membro || registro->LimitePacote != limites.Pacote ||
      registro->LimiteRazao != limites.Razao)
    return std::nullopt;
  const auto identidade = IdentificarArquivo(arquivo);
  if (!identidade || !(*identidade == registro->Identidade)) return std::nullopt;
  // The numbered folder as a real folder, never through a link: the full load replaces a link
  // there, so one means extracting.
  const TDescritor pasta(::openat(temp, numero.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (pasta.get() < 0) return std::nullopt;
  // A package without an index fails the load every time; never skip what the load says.
  bool indice = false;
  for (const auto& m : registro->Membros) {
    if (!MembroEmDia(pasta.get(), m)) return std::nullopt;
    indice = indice || m.Nome == "index";
  }
  if (!indice) return std::nullopt;
  return registro;
}

std::optional<TRegistroExtracao> RegistrarExtracao(int pasta, const std::string& pacote, const std::string& arquivo,
                                                   const TLimitesExtracao& limites,
                                                   const std::vector<std::string>& membros,
                                                   const std::optional<TAssinaturaArquivo>& identidade) {
  if (!identidade) return std::nullopt;
  TRegistroExtracao r;
  r.Pacote = pacote;
  r.Arquivo = arquivo;
  r.Identidade = *identidade;
  r.LimiteMembro = limites.Membro;
  r.LimitePacote = limites.Pacote;
  r.LimiteRazao = limites.Razao;
  for (const auto& nome : std::set<std::string>(membros.begin(), membros.end())) {
    struct stat st {};
    if (::fstatat(pasta, nome.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    r.Membros.push_back({nome, static_cast<uint64_t>(st.st_size), Nanos(st.st_mtim), Nanos(st.st_ctim)});
  }
  return r;
}
