#pragma once
// Archives written and read back with libzip. For archives libzip would refuse to write
// (duplicated names, links, odd flags) see ZipCru.h.
#include <string>
#include <utility>
#include <vector>

// One member: its name as stored (taken as raw bytes) and its contents. A name ending in '/'
// is written as a folder entry.
using TMembro = std::pair<std::string, std::string>;

// Writes a new archive (replacing any file at `caminho`); a name given twice keeps the last
// contents. Members are stored uncompressed when `comprimir` is false, so their bytes can be
// found in the file.
void EscreverZip(const std::string& caminho, const std::vector<TMembro>& membros, bool comprimir = true);
// The members of an archive, in index order.
std::vector<TMembro> LerZip(const std::string& caminho);
