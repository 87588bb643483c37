#pragma once
// A zip writer that does what no well-behaved tool does: duplicated names, names with any bytes,
// symbolic links, flags and methods it does not support, sizes that lie. Members are stored
// unless `deflate` is set.
#include <cstdint>
#include <string>
#include <vector>

struct TMembroCru {
  std::string nome;
  std::string conteudo;
  uint32_t modo = 0100644;  // st_mode kept in the external attributes (Unix "made by")
  uint16_t flags = 0;       // general purpose bits (bit 0: encrypted)
  uint16_t metodo = 0;      // 0 stored; anything else is declared but the bytes stay stored
  bool deflate = false;     // the contents deflated (method 8), as a real archiver writes them
  int64_t declarado = -1;   // the inflated size the headers claim; -1: the true one
};

// The bytes of an archive holding `membros` in order.
std::string ZipCru(const std::vector<TMembroCru>& membros);

// A member stored as a symbolic link to `alvo` (its contents are the target, as zip keeps them).
TMembroCru LinkCru(const std::string& nome, const std::string& alvo);
