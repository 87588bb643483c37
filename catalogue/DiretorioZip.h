#pragma once
// Reading a zip archive's own records straight from the file, for what libzip does not tell:
// little-endian fields, exact reads at an offset, and where the central directory is.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

inline uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t U32(const unsigned char* p) { return U16(p) | (static_cast<uint32_t>(U16(p + 2)) << 16); }
inline uint64_t U64(const unsigned char* p) { return U32(p) | (static_cast<uint64_t>(U32(p + 4)) << 32); }

// Exactly `tamanho` bytes at `pos` into `dados`; false when the file ends first or a read fails.
bool LerEm(int fd, uint64_t pos, size_t tamanho, std::string& dados);

struct TDiretorioCentral {
  uint64_t entradas = 0;
  uint64_t inicio = 0;
  uint64_t tamanho = 0;
};

// The central directory libzip reads: named by the last end record (its Zip64 form when the
// fields overflow) whose directory lies inside a file of `tamanhoArquivo` bytes. None when no
// such record is found. `cauda`, when given, keeps the bytes read from the end of the file
// (they start at tamanhoArquivo - cauda->size()), so a caller wanting the directory and the end
// records often needs no second read.
std::optional<TDiretorioCentral> LocalizarDiretorioCentral(int fd, uint64_t tamanhoArquivo,
                                                           std::string* cauda = nullptr);
