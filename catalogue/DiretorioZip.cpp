#include "DiretorioZip.h"

#include <unistd.h>

#include <cerrno>

bool LerEm(int fd, uint64_t pos, size_t tamanho, std::string& dados) {
  dados.resize(tamanho);
  size_t lidos = 0;
  while (lidos < tamanho) {
    const ssize_t n = ::pread(fd, dados.data() + lidos, tamanho - lidos, static_cast<off_t>(pos + lidos));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    lidos += static_cast<size_t>(n);
  }
  return true;
}

namespace {

// The last end record in `cauda` (the file's last bytes) naming a directory inside the file,
// looked for from the end down to offset `menor` of `cauda`.
std::optional<TDiretorioCentral> ProcurarFim(int fd, uint64_t tamanho, const std::string& cauda, size_t menor) {
  const auto* c = reinterpret_cast<const unsigned char*>(cauda.data());
  for (size_t p = cauda.size() - 22 + 1; p-- > menor;) {
    if (U32(c + p) != 0x06054b50) continue;
    TDiretorioCentral d{U16(c + p + 10), U32(c + p + 16), U32(c + p + 12)};
    if ((d.entradas == 0xFFFF || d.tamanho == 0xFFFFFFFF || d.inicio == 0xFFFFFFFF) && p >= 20 &&
        U32(c + p - 20) == 0x07064b50) {
      std::string z64;
      if (!LerEm(fd, U64(c + p - 20 + 8), 56, z64)) continue;
      const auto* z = reinterpret_cast<const unsigned char*>(z64.data());
      if (U32(z) != 0x06064b50) continue;
      d = {U64(z + 32), U64(z + 48), U64(z + 40)};
    }
    if (d.inicio > tamanho || d.tamanho > tamanho - d.inicio) continue;
    return d;
  }
  return std::nullopt;
}

}  // namespace

std::optional<TDiretorioCentral> LocalizarDiretorioCentral(int fd, uint64_t tamanho, std::string* guardada) {
  constexpr uint64_t maxFim = 22 + 65535;  // the end record and the longest comment
  std::string propria;
  std::string& cauda = guardada ? *guardada : propria;
  if (tamanho < 22) return std::nullopt;
  // Most archives end in a short comment, if any: the last few KiB hold the end record. Found
  // there at 20 bytes or more from its start (room for a Zip64 locator before it), it is the
  // one the whole tail would give; otherwise the whole tail is read.
  constexpr uint64_t primeira = 4096;
  if (tamanho > primeira && primeira < maxFim) {
    if (LerEm(fd, tamanho - primeira, static_cast<size_t>(primeira), cauda))
      if (auto d = ProcurarFim(fd, tamanho, cauda, 20)) return d;
  }
  const uint64_t inicioCauda = tamanho > maxFim ? tamanho - maxFim : 0;
  if (!LerEm(fd, inicioCauda, static_cast<size_t>(tamanho - inicioCauda), cauda)) return std::nullopt;
  return ProcurarFim(fd, tamanho, cauda, 0);
}
