#include "Utf8.h"

#include <cstdint>

size_t SequenciaUtf8(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  size_t n;
  uint32_t v;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF)
    n = 1, v = c & 0x1Fu;
  else if (c >= 0xE0 && c <= 0xEF)
    n = 2, v = c & 0x0Fu;
  else if (c >= 0xF0 && c <= 0xF4)
    n = 3, v = c & 0x07u;
  else
    return 0;
  if (s.size() - i <= n) return 0;
  for (size_t k = 1; k <= n; ++k) {
    const auto d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    v = (v << 6) | (d & 0x3Fu);
  }
  if ((n == 2 && v < 0x800) || (n == 3 && (v < 0x10000 || v > 0x10FFFF)) || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  return n + 1;
}

bool Utf8Valido(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = SequenciaUtf8(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}
