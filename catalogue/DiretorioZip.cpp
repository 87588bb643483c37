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

std::optional<TDiretorioCentral> LocalizarDiretorioCentral(int fd, uint64_t tamanho, std::string* guardada) {
  constexpr uint64_t maxFim = 22 + 65535;  // the end record and the longest comment
  const uint64_t inicioCauda = tamanho > maxFim ? tamanho - maxFim : 0;
  std::string propria;
  std::string& cauda = guardada ? *guardada : propria;
  if (tamanho < 22 || !LerEm(fd, inicioCauda, static_cast<size_t>(tamanho - inicioCauda), cauda)) return std::nullopt;
  const auto* c = reinterpret_cast<const unsigned char*>(cauda.data());
  for (size_t p = cauda.size() - 22 + 1; p-- > 0;) {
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
