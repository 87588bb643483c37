#include "IndiceBusca.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Programa.h"
#include "Zip.h"
#include "uDefOndrix.h"
#include "uImpParse.h"

namespace fs = std::filesystem;

namespace {

std::string U(const QString& s) { return s.toStdString(); }

TEST(TextoDeHtml, OQueOLeitorVe) {
  struct {
    const char* html;
    const char* texto;
  } casos[] = {
      {"<p>Regress&atilde;o <b>li</b>near</p>", "Regressão linear"},
      {"<h1>T&iacute;tulo</h1><p>um</p><p>dois</p>", "Título um dois"},
      {"a<script>var regressao = 1;</script>b", "a b"},
      {"<STYLE type=\"text/css\">p { color: red }</STYLE>texto", "texto"},
      {"x<!-- regressao escondida -->y", "xy"},
      {"<a href=\"a>b.html\" title='c>d'>link</a>", "link"},
      {"&#233;&#xE9;&#x1F600;&amp;&lt;&gt;&nbsp;fim", "éé😀&<> fim"},
      {"&naoexiste; &amp", "&naoexiste; &amp"},
      {"1 < 2 e 3 > 2", "1 < 2 e 3 > 2"},
      {"  muitos \n\t  brancos  ", "muitos brancos"},
      {"<script>sem fim", ""},
      {"a&#150;b", "a–b"},  // a numeric reference in 0x80..0x9F is Windows-1252
      {"Regressa\xcc\x83o", "Regressão"},  // decomposed accents are composed
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(U(TextoDeHtml(c.html)), c.texto);
  }
  // Bytes that are not UTF-8 are Windows-1252.
  EXPECT_EQ(U(TextoDeHtml("Regress\xe3o \x93x\x94")), "Regressão “x”");
}

TEST(DobrarTexto, CaixaEAcentosUmPorUm) {
  const QString texto = QStringLiteral("Regressão ÇÃO Ñandú Øre naïve Ærø ﬁm 😀");
  const QString dobrado = DobrarTexto(texto);
  EXPECT_EQ(dobrado.size(), texto.size());
  EXPECT_EQ(U(dobrado), "regressao cao nandu ore naive æro ﬁm 😀");
}

TEST(DobrarTexto, CadaUnidadeAsciiEmQualquerPosicao) {
  // Every ASCII unit (the edges of A..Z among them: '@', '[', '`', '{') at each of four places,
  // with a letter past ASCII before, between or after: each unit folds as on its own.
  QString ascii;
  for (char16_t c = 0; c < 0x80; ++c) ascii.append(QChar(c));
  for (int desvio = 0; desvio < 4; ++desvio)
    for (const QString& acento : {QString(), QStringLiteral("É"), QStringLiteral("aÇ"), QStringLiteral("😀b")}) {
      const QString texto = QString(desvio, u'Q') + ascii + acento + ascii.left(7 + desvio) + acento;
      const QString dobrado = DobrarTexto(texto);
      ASSERT_EQ(dobrado.size(), texto.size());
      for (qsizetype i = 0; i < texto.size(); ++i) {
        const char16_t c = texto.at(i).unicode();
        const char16_t esperado =
            c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + 32) : c < 0x80 ? c : DobrarTexto(QString(QChar(c))).at(0).unicode();
        if (QChar::isSurrogate(c)) continue;
        EXPECT_EQ(dobrado.at(i).unicode(), esperado) << desvio << " " << i;
      }
    }
  EXPECT_EQ(U(DobrarTexto(QStringLiteral("ÉaÇ"))), "eac");
}

class IndiceComEntradas : public ::testing::Test {
 protected:
  void SetUp() override {
    indice.AdicionarTexto(1, QStringLiteral("Regressão linear"), QStringLiteral("Modelos"),
                          QStringLiteral("Ajusta uma reta por mínimos quadrados."));
    indice.AdicionarTexto(2, QStringLiteral("Teste t"), QStringLiteral("Testes de Hipóteses"),
                          QStringLiteral("Compara médias; veja também a regressão."));
    indice.AdicionarTexto(3, QStringLiteral("Gráfico de dispersão"), QStringLiteral("Gráficos"),
                          QStringLiteral("Pontos de duas variáveis."));
  }
  std::vector<int> Ids(const char* consulta) {
    std::vector<int> ids;
    for (const auto& r : indice.Procurar(QString::fromUtf8(consulta))) ids.push_back(r.Id);
    return ids;
  }
  TIndiceBusca indice;
};

TEST_F(IndiceComEntradas, Consultas) {
  struct {
    const char* consulta;
    std::vector<int> ids;
  } casos[] = {
      {"regressao", {1, 2}},         // accents ignored; the name's match comes first
      {"REGRESSÃO", {1, 2}},         // case ignored, accents in the query too
      {"regr", {1, 2}},              // part of a word, as one types
      {"minimos quadrados", {1}},    // every word, in the text
      {"regressao reta", {1}},       // one word in the name, one in the text
      {"regressao pontos", {}},      // no entry has both
      {"teste MÉDIAS", {2}},
      {"dispersao", {3}},
      {"variaveis", {3}},
      {"xyzzy", {}},                 // no match
      {"   ", {}},                   // blanks are no query
      {"", {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.consulta);
    EXPECT_EQ(Ids(c.consulta), c.ids);
  }
}

TEST_F(IndiceComEntradas, MarcaAsPalavrasNoTextoOriginal) {
  const auto palavras = TIndiceBusca::Palavras(QStringLiteral("regressao LIN"));
  const auto* e = indice.Entrada(1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(U(TIndiceBusca::Marcar(e->Nome, e->NomeDobrado, palavras)), "<b>Regressão</b> <b>lin</b>ear");
  const auto* t = indice.Entrada(2);
  EXPECT_EQ(U(TIndiceBusca::Trecho(*t, palavras)), "Compara médias; veja também a <b>regressão</b>.");
  // Markup typed in a name is escaped, never taken as markup.
  indice.AdicionarTexto(4, QStringLiteral("<i>a</i> & b"), {}, {});
  const auto* m = indice.Entrada(4);
  EXPECT_EQ(U(TIndiceBusca::Marcar(m->Nome, m->NomeDobrado, TIndiceBusca::Palavras(QStringLiteral("a")))),
            "&lt;i&gt;<b>a</b>&lt;/i&gt; &amp; b");
  // A long text shows a piece around the word, cut at blanks.
  QString longo;
  for (int i = 0; i < 40; ++i) longo += QStringLiteral("palavra%1 ").arg(i);
  indice.AdicionarTexto(5, QStringLiteral("Longo"), {}, longo + QStringLiteral("Regressão") + longo);
  const QString trecho = TIndiceBusca::Trecho(*indice.Entrada(5), palavras);
  EXPECT_TRUE(trecho.startsWith(QStringLiteral("…palavra"))) << U(trecho);
  EXPECT_TRUE(trecho.endsWith(QStringLiteral("…"))) << U(trecho);
  EXPECT_TRUE(trecho.contains(QStringLiteral("<b>Regressão</b>")));
  EXPECT_LT(trecho.size(), 120);
}

// The index the load builds: documentation files read from the package folder, tags not matching.
class IndiceDaCarga : public TProgramaTemporario {};

TEST_F(IndiceDaCarga, DocumentacaoDaPastaDoPacote) {
  EscreverZip(PastaPlugins + "a.zip",
              {{"index", Indice("Modelos", "a.R", "name=Ajuste\nhint=a.html\n")},
               {"a.R", "1"},
               {"a.html", "<html><head><style>.regressao{}</style></head><body><p class=\"tabela\">"
                          "Regress&atilde;o <b>log&iacute;stica</b></p></body></html>"}});
  EscreverZip(PastaPlugins + "b.zip",
              {{"index", Indice("Modelos", "b.R", "name=Outro\nhint=b.txt\n")}, {"b.R", "1"},
               {"b.txt", "texto simples\nsegunda linha\n"}});
  // A hint that is a link to a file outside the folder is not followed.
  EscreverArquivo(tmp.Caminho() + "segredo.txt", "senha secreta");
  EscreverZip(PastaPlugins + "c.zip",
              {{"index", Indice("Modelos", "c.R", "name=Terceiro\nhint=ligacao.txt\n")}, {"c.R", "1"}});
  TAtalhos atalhos;
  atalhos.Carregar();
  fs::create_symlink(tmp.Caminho() + "segredo.txt", PastaTemp + "3/ligacao.txt");
  // Loaded again, so the link is in place while the index reads.
  InicializarCatalogo();
  TAtalhos outra;
  outra.Carregar();

  auto ids = [&](const char* q) {
    std::vector<int> r;
    for (const auto& x : outra.Indice.Procurar(QString::fromUtf8(q))) r.push_back(x.Id);
    return r;
  };
  EXPECT_EQ(ids("logistica"), std::vector<int>{1});
  EXPECT_EQ(ids("regressao logistica"), std::vector<int>{1});
  EXPECT_EQ(ids("tabela"), std::vector<int>{});    // an attribute is not text
  EXPECT_EQ(ids("html"), std::vector<int>{});      // nor a tag
  EXPECT_EQ(ids("segunda linha"), std::vector<int>{2});
  EXPECT_EQ(ids("senha"), std::vector<int>{});
  EXPECT_EQ(ids("terceiro"), std::vector<int>{3});  // the name still is
  EXPECT_EQ(outra.Indice.Tamanho(), 3u);
}

TEST(IndiceLimites, TextoLimitadoPorEntrada) {
  TIndiceBusca indice;
  QString enorme(TIndiceBusca::MaxTexto + 1000, QLatin1Char('a'));
  enorme += QStringLiteral(" fimdotexto");
  indice.AdicionarTexto(1, QStringLiteral("Grande"), {}, enorme);
  EXPECT_EQ(indice.Entrada(1)->Texto.size(), TIndiceBusca::MaxTexto);
  EXPECT_TRUE(indice.Procurar(QStringLiteral("fimdotexto")).empty());
  // Replacing an id keeps one entry, in its place.
  indice.AdicionarTexto(1, QStringLiteral("Pequeno"), {}, QStringLiteral("fimdotexto"));
  EXPECT_EQ(indice.Tamanho(), 1u);
  EXPECT_EQ(indice.Procurar(QStringLiteral("fimdotexto")).size(), 1u);
  indice.Remover(1);
  EXPECT_EQ(indice.Tamanho(), 0u);
}

}  // namespace
