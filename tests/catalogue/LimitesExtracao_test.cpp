#include "LimitesExtracao.h"

#include <gtest/gtest.h>

#include "Arquivos.h"

namespace {
constexpr uint64_t MiB = TLimitesExtracao::MiB;
}

// What the user may write in the settings file, and what it comes to.
TEST(LimitesExtracao, ValoresDoArquivoDeConfiguracao) {
  struct TCaso {
    const char* texto;  // the whole file; null: no file
    uint64_t membro, pacote, razao;
    size_t avisos;
  };
  const TLimitesExtracao padrao;
  const TCaso casos[] = {
      {nullptr, padrao.Membro, padrao.Pacote, padrao.Razao, 0},
      {"[outra]\nmembro=1M\n", padrao.Membro, padrao.Pacote, padrao.Razao, 0},
      {"[extracao]\nmembro=4G\npacote=8 GiB\nrazao=5000\n", 4096 * MiB, 8192 * MiB, 5000, 0},
      {"[EXTRACAO]\nMembro=800m\nPACOTE=1048576\n", 800 * MiB, MiB, padrao.Razao, 0},
      {"[extracao]\nmembro=2KB\npacote=3Kib\nrazao=1\n", 2048, 3072, 1, 0},
      {"[extracao]\nmembro=1T\n", MiB * 1024 * 1024, padrao.Pacote, padrao.Razao, 0},
      {"[extracao]\nmembro=12B\n", 12, padrao.Pacote, padrao.Razao, 0},
      // Not a positive whole size: the default stays and the user is told.
      {"[extracao]\nmembro=0\npacote=-1G\nrazao=1.5\n", padrao.Membro, padrao.Pacote, padrao.Razao, 3},
      {"[extracao]\nmembro=\npacote=G\nrazao=10M\n", padrao.Membro, padrao.Pacote, padrao.Razao, 3},
      {"[extracao]\nmembro=1.5G\npacote=2X\n", padrao.Membro, padrao.Pacote, padrao.Razao, 2},
      // Past 64 bits, in the digits or in the unit.
      {"[extracao]\nmembro=99999999999999999999\npacote=99999999999T\n", padrao.Membro, padrao.Pacote, padrao.Razao, 2},
      {"[extracao]\nrazao=18446744073709551615\n", padrao.Membro, padrao.Pacote, UINT64_MAX, 0},
  };
  TPastaTemporaria tmp;
  const std::string arquivo = tmp.Caminho() + "ondrix.ini";
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto ? c.texto : "(sem arquivo)");
    std::filesystem::remove(arquivo);
    if (c.texto) EscreverArquivo(arquivo, c.texto);
    std::vector<std::string> avisos;
    const TLimitesExtracao l = LerLimitesExtracao(arquivo, avisos);
    EXPECT_EQ(l.Membro, c.membro);
    EXPECT_EQ(l.Pacote, c.pacote);
    EXPECT_EQ(l.Razao, c.razao);
    EXPECT_EQ(avisos.size(), c.avisos);
  }
}

TEST(LimitesExtracao, TamanhoNaMaiorUnidadeExata) {
  const std::pair<uint64_t, const char*> casos[] = {
      {1, "1 byte"}, {1500, "1500 bytes"}, {1024, "1 KiB"}, {1536, "1536 bytes"},
      {512 * MiB, "512 MiB"}, {2048 * MiB, "2 GiB"}, {3 * MiB / 2, "1536 KiB"}, {MiB * 1024 * 1024 * 1024, "1024 TiB"},
  };
  for (const auto& [bytes, texto] : casos) EXPECT_EQ(TextoTamanho(bytes), texto) << bytes;
}
