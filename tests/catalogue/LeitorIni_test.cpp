/*
 * Checks an INI reader on text held in memory and on files, by writing small INI sources and
 * comparing what comes back. A lookup names a section, a key and a default, and the default is how
 * an absent entry shows itself. The first test drives one parsing rule per row of a table, the
 * second covers reading from disk, and the last lists sections and whole key sets, where repeated
 * names need care.
 */
#include "LeitorIni.h"

#include <gtest/gtest.h>

#include "Programa.h"
#include "Zip.h"

namespace {
// The text is a std::string because one row builds it by concatenation, and a pointer into that
// temporary would dangle. The other members only borrow their characters, so what they point to
// must outlive the table.
struct CasoIni {
  const char* descricao;
  std::string texto;
  const char* secao;
  const char* chave;
  const char* esperado;  // nullptr: absent, the default comes back
};
}  // namespace

TEST(LeitorIni, ResponderComoOLeitorDoWindows) {
  // Declared before the table since one row keeps a pointer into this buffer as its expected
  // value.
  const std::string longo(5000, 'x');
  // Blanks around the value go first, then one matching pair of quotes: = " Teste " keeps its
  // inner blanks, and ""x"" gives "x" with one pair left. Names match without regard to case for
  // ASCII letters only, so ANálISE finds Análise but ANÁLISE does not.
  const CasoIni casos[] = {
      {"simples", "[index]\npage=Dados\n", "index", "page", "Dados"},
      {"caixa da seção e da chave", "[INDEX]\nPaGe=Dados\n", "index", "PAGE", "Dados"},
      {"primeira ocorrência vence", "[index]\npage=a\npage=b\n", "index", "page", "a"},
      {"primeira também entre seções repetidas", "[index]\nx=1\n[outra]\npage=o\n[Index]\npage=b\n", "index", "page", "b"},
      {"brancos em volta aparados", "[index]\n \t page \t=   a  b \t\r\n", "index", "page", "a  b"},
      {"CRLF", "[index]\r\npage=x\r\nmain=y.R\r\n", "index", "main", "y.R"},
      {"aspas duplas", "[index]\nname= \" Teste \" \n", "index", "name", " Teste "},
      {"aspas simples", "[index]\nname='x'\n", "index", "name", "x"},
      {"aspas que não casam ficam", "[index]\nname=\"x'\n", "index", "name", "\"x'"},
      {"uma aspa sozinha fica", "[index]\nname=\"\n", "index", "name", "\""},
      {"só um par sai", "[index]\nname=\"\"x\"\"\n", "index", "name", "\"x\""},
      {"valor vazio não é ausente", "[index]\npage=\n", "index", "page", ""},
      {"; no meio do valor não é comentário", "[index]\nname=Teste ; ANOVA\n", "index", "name", "Teste ; ANOVA"},
      {"# não é comentário", "[index]\n#page=x\npage=y\n", "index", "#page", "x"},
      {"linha de ; é comentário", "[index]\n;page=x\npage=y\n", "index", "page", "y"},
      {"; depois de brancos também", "[index]\n   ; page=x\npage=y\n", "index", "page", "y"},
      {"linha recuada é chave própria", "[index]\npage=Dados\n    main=a.R\n", "index", "main", "a.R"},
      {"linha recuada não continua a anterior", "[index]\npage=Dados\n    main=a.R\n", "index", "page", "Dados"},
      {"linha longa inteira", "[index]\nhint=" + longo + "\n", "index", "hint", longo.c_str()},
      {"dois-pontos não separa", "[index]\nmain: a.R\n", "index", "main", nullptr},
      {"dois-pontos fica na chave", "[index]\na:b=c\n", "index", "a:b", "c"},
      {"só o primeiro = separa", "[index]\na=b=c\n", "index", "a", "b=c"},
      {"seção entre brancos", "  [ index ]  \npage=x\n", "index", "page", "x"},
      {"cabeçalho sem ] é ignorado", "[index]\n[outra\npage=x\n", "index", "page", "x"},
      {"chave antes de qualquer seção não é lida", "page=x\n[index]\n", "index", "page", nullptr},
      {"seção ausente", "[outra]\npage=x\n", "index", "page", nullptr},
      {"chave ausente", "[index]\nmain=x\n", "index", "page", nullptr},
      {"linha sem =", "[index]\npage\n", "index", "page", nullptr},
      {"BOM no início", "\xEF\xBB\xBF[index]\npage=x\n", "index", "page", "x"},
      {"sem \\n final", "[index]\npage=x", "index", "page", "x"},
      {"acentos não se dobram", "[Análise]\nk=v\n", "ANÁLISE", "k", nullptr},
      {"acentos iguais casam", "[Análise]\nk=v\n", "ANálISE", "K", "v"},
      {"texto vazio", "", "index", "page", nullptr},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.descricao);
    const TLeitorIni ini = TLeitorIni::DoTexto(c.texto);
    // The default differs from each expected value in the table, so an empty value (page=) can't
    // pass for an absent key.
    EXPECT_EQ(ini.Ler(c.secao, c.chave, "<padrão>"), c.esperado ? c.esperado : "<padrão>");
  }
}

TEST(LeitorIni, ArquivoAusenteLeComoVazio) {
  TPastaTemporaria pasta;
  // A path that can't be read as a file gives the default and no exception.
  EXPECT_EQ(TLeitorIni::DoArquivo(pasta.Caminho() + "nao-existe").Ler("index", "page", "p"), "p");
  EXPECT_EQ(TLeitorIni::DoArquivo(pasta.Caminho()).Ler("index", "page", "p"), "p");  // a folder

  // CRLF endings and a last line without one: neither may leave a '\r' in Dados or lose a.R.
  EscreverArquivo(pasta.Caminho() + "index", "[index]\r\npage=Dados\r\nmain=a.R");
  const TLeitorIni ini = TLeitorIni::DoArquivo(pasta.Caminho() + "index");
  EXPECT_EQ(ini.Ler("index", "page"), "Dados");
  EXPECT_EQ(ini.Ler("index", "main"), "a.R");
  EXPECT_EQ(ini.Ler("index", "name", "noname"), "noname");
}

TEST(LeitorIni, SecoesNaOrdemDoArquivoEChavesComoEscritas) {
  const TLeitorIni ini = TLeitorIni::DoTexto(
      "[index]\npage=P\n[opcao b]\nTipo=texto\nROTULO=B\ntipo=número\n[Opção a]\nx=1\n[OPCAO B]\nrotulo=outra\ny=2\n");
  // Headers are listed as written, so "opcao b" and "OPCAO B" both appear although Valores merges
  // them; calling it for each listed name would give the merged keys twice. In the merge,
  // tipo=número and rotulo=outra lose to the earlier Tipo and ROTULO, and only y is added.
  EXPECT_EQ(ini.Secoes(), (std::vector<std::string>{"index", "opcao b", "Opção a", "OPCAO B"}));
  // Sections of one name are one section: its keys in order of first writing, the first value.
  EXPECT_EQ(ini.Valores("opcao B"),
            (std::vector<std::pair<std::string, std::string>>{{"Tipo", "texto"}, {"ROTULO", "B"}, {"y", "2"}}));
  EXPECT_TRUE(ini.Valores("ausente").empty());
  EXPECT_TRUE(TLeitorIni::DoTexto("").Secoes().empty());
}
