// What the program's executable links: the libraries its first window does not use are loaded
// on demand (the web view, the Rserve client with OpenSSL, the secret store's client), never listed for the loader at exec.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The DT_NEEDED names of a 64-bit ELF file.
std::vector<std::string> Necessarias(const std::string& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<std::string> nomes;
  if (b.size() < sizeof(Elf64_Ehdr)) return nomes;
  const auto* cab = reinterpret_cast<const Elf64_Ehdr*>(b.data());
  if (cab->e_ident[EI_CLASS] != ELFCLASS64) return nomes;
  const auto* secoes = reinterpret_cast<const Elf64_Shdr*>(b.data() + cab->e_shoff);
  for (int i = 0; i < cab->e_shnum; ++i) {
    if (secoes[i].sh_type != SHT_DYNAMIC) continue;
    const char* textos = b.data() + secoes[secoes[i].sh_link].sh_offset;
    const auto* d = reinterpret_cast<const Elf64_Dyn*>(b.data() + secoes[i].sh_offset);
    for (size_t j = 0; j < secoes[i].sh_size / sizeof(Elf64_Dyn) && d[j].d_tag != DT_NULL; ++j)
      if (d[j].d_tag == DT_NEEDED) nomes.emplace_back(textos + d[j].d_un.d_val);
  }
  return nomes;
}

}  // namespace

TEST(Ligacao, OProgramaNaoLigaOQueCarregaQuandoPrecisa) {
  const std::vector<std::string> nomes = Necessarias(ONDRIX_EXECUTAVEL);
  ASSERT_FALSE(nomes.empty());
  bool qtWidgets = false;
  for (const std::string& n : nomes) {
    qtWidgets = qtWidgets || n.rfind("libQt6Widgets", 0) == 0;
    for (const char* sobDemanda : {"libssl", "libcrypto", "libcrypt.", "libQt6WebEngine", "libQt6Quick", "libqt6keychain",
                                   "libondrix_"})
      EXPECT_NE(n.rfind(sobDemanda, 0), 0u) << n;
  }
  EXPECT_TRUE(qtWidgets);
  // The library the program loads has them.
  const std::vector<std::string> rserve = Necessarias(ONDRIX_BIBLIOTECA_RSERVE);
  EXPECT_NE(std::find_if(rserve.begin(), rserve.end(), [](const std::string& n) { return n.rfind("libssl", 0) == 0; }),
            rserve.end());
  const std::vector<std::string> cofre = Necessarias(ONDRIX_BIBLIOTECA_COFRE);
  EXPECT_NE(std::find_if(cofre.begin(), cofre.end(), [](const std::string& n) { return n.rfind("libqt6keychain", 0) == 0; }),
            cofre.end());
}
