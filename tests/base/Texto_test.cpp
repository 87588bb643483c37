// The shared text and path helpers, as tables of the cases their callers meet.
#include "Texto.h"

#include <gtest/gtest.h>

#include "TextoQt.h"

TEST(Texto, MaiusculasSoDasVinteESeisLetras) {
  const std::pair<const char*, const char*> casos[] = {
      {"abc-xyz_09", "ABC-XYZ_09"},
      {"áé ÿ ç", "áé ÿ ç"},  // bytes of multi-byte characters untouched
      {".r", ".R"},
      {"`{@[", "`{@["},  // the neighbours of a..z and A..Z
      {"", ""},
  };
  for (const auto& [entrada, esperado] : casos) EXPECT_EQ(MaiusculasAscii(entrada), esperado) << entrada;
  EXPECT_EQ(MaiusculasAscii(std::string_view("a\0b", 3)), std::string("A\0B", 3));
}

TEST(Texto, IguaisSemCaixaAscii) {
  struct Caso {
    const char* a;
    const char* b;
    bool iguais;
  };
  const Caso casos[] = {
      {"Dados", "dADOS", true}, {"Análise", "ANáLISE", true}, {"Análise", "ANÁLISE", false},
      {"Dados", "Dados ", false}, {"", "", true},       {"@", "`", false},  // 0x40 and 0x60 differ by the case bit only
  };
  for (const auto& c : casos) EXPECT_EQ(IguaisSemCaixaAscii(c.a, c.b), c.iguais) << c.a << " / " << c.b;
}

TEST(Texto, AparaSoBrancosAsciiDasPontas) {
  const std::pair<const char*, const char*> casos[] = {
      {"  valor  ", "valor"},
      {"\t\r\n\v\fvalor\r\n", "valor"},
      {"a b", "a b"},                   // inside stays
      {" \xC2\xA0x\xC2\xA0 ", "\xC2\xA0x\xC2\xA0"},  // no-break space is not ASCII white space
      {"   ", ""},
      {"", ""},
  };
  for (const auto& [entrada, esperado] : casos) EXPECT_EQ(Aparar(entrada), esperado) << entrada;
}

TEST(Texto, ExtensaoDoUltimoNome) {
  struct Caso {
    const char* caminho;
    const char* extensao;
  };
  const Caso casos[] = {
      {"teste_t.R", ".R"},
      {"pasta/arquivo.tar.gz", ".gz"},
      {"pasta.d/arquivo", ""},        // the dot of a folder is not the file's
      {"/a/b/.oculto", ".oculto"},
      {"nome.", "."},
      {"a\\b.R", ".R"},
      {"x.d\\arquivo", ".d\\arquivo"},  // '\' is part of the name here
      {"", ""},
      {"pasta/", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(Extensao(c.caminho), c.extensao) << c.caminho;
}

TEST(Texto, TemExtensaoIgnoraACaixaAscii) {
  struct Caso {
    const char* caminho;
    const char* extensao;
    bool tem;
  };
  const Caso casos[] = {
      {"a.R", ".R", true}, {"a.r", ".R", true},          {"pacote.ZIP", ".zip", true}, {"a.zip.bak", ".zip", false},
      {"zip", ".zip", false}, {"a.Rdata", ".R", false}, {"d.R/x", ".R", false},      {"a.so", ".SO", true},
  };
  for (const auto& c : casos) EXPECT_EQ(TemExtensao(c.caminho, c.extensao), c.tem) << c.caminho;
}

TEST(TextoQt, Utf8NosDoisSentidos) {
  const std::string acentos = "Análise de variância — ç ✓";
  EXPECT_EQ(ParaQString(acentos), QStringLiteral("Análise de variância — ç ✓"));
  EXPECT_EQ(DeQString(ParaQString(acentos)), acentos);
  EXPECT_EQ(DeQString(QString()), "");
  // Latin-1 bytes are not UTF-8: each shows as the replacement character, the rest stays.
  EXPECT_EQ(ParaQString("a\xE9" "b"), QString::fromUtf8("a\xEF\xBF\xBD" "b"));
  EXPECT_EQ(ParaQString(std::string_view("a\0b", 3)).size(), 3);
}
