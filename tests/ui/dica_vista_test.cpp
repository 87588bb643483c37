// The page view: pages really rendered, served through our scheme with the package folder as
// their root, and nothing outside that folder reachable.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QWebEngineView>

#include "ApoioDicaEditor.h"
#include "EsquemaDoc.h"
#include "uFrmDica.h"

namespace {

using apoio::Js;
namespace fs = std::filesystem;

const char* const Svg = "<svg xmlns='http://www.w3.org/2000/svg' width='7' height='5'></svg>";

class Vista : public ::testing::Test {
 protected:
  apoio::TProgramaTeste programa;
  std::string pasta = programa.Pasta("plugins/Temp/1");
  TLink link{.Id = 1, .Arquivo = "script.R", .Nome = "Média", .Documento = "ajuda.txt",
             .Pacote = "estat.zip", .EhDll = false, .IndiceDll = 0, .Pasta = pasta};

  // Shows the panel (its show handler renders the page) and waits for the page.
  void Mostrar(TFrmDica& form) {
    form.Link = &link;
    form.resize(600, 400);
    form.show();
    ASSERT_NE(form.Dica(), nullptr);
    apoio::TEsperaCarga carga(form.Dica());
    ASSERT_TRUE(carga.Esperar()) << form.Dica()->url().toString().toStdString();
  }

  static std::string Texto(QWebEngineView* vista, const QString& script) {
    const auto valor = Js(vista, script);
    return valor ? valor->toString().toStdString() : "<sem resposta>";
  }
};

TEST(EsquemaDoc, ResolveSoDentroDaPasta) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> casos = {
      {"/doc.$$$", "/p/doc.$$$"},
      {"/img/fig.svg", "/p/img/fig.svg"},
      {"//a/./b", "/p/a/b"},
      {"/../fora", std::nullopt},
      {"/a/../../fora", std::nullopt},
      {"/a/..", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
      {std::string("/a\0b", 4), std::nullopt},
      {"/..a/b..", "/p/..a/b.."},
  };
  for (const auto& [url, arquivo] : casos) EXPECT_EQ(TEsquemaDoc::Resolver("/p/", url), arquivo) << url;
}

TEST(EsquemaDoc, PaginasSaoHtmlQualquerQueSejaAExtensao) {
  const std::vector<std::pair<std::string, std::string>> casos = {
      {"/p/doc.$$$", "text/html"}, {"/p/outra.$$$", "text/html"}, {"/p/A.HTM", "text/html"},
      {"/p/a.Html", "text/html"},  {"/p/estilo.css", "text/css"}, {"/p/fig.svg", "image/svg+xml"},
  };
  for (const auto& [arquivo, tipo] : casos) EXPECT_EQ(TEsquemaDoc::TipoDoArquivo(arquivo).toStdString(), tipo);
}

TEST_F(Vista, PaginaDeTextoRenderizada) {
  EscreverArquivo(pasta + "ajuda.txt", "<span id=\"marca\">Média</span>\nDesvio <b>padrão</b>\n");
  TFrmDica form;
  Mostrar(form);
  EXPECT_EQ(Texto(form.Dica(), "document.getElementById('marca').textContent"), "Média");
  EXPECT_EQ(Texto(form.Dica(), "document.contentType"), "text/html");
  EXPECT_EQ(Texto(form.Dica(), "document.querySelectorAll('br').length.toString()"), "2");
  EXPECT_EQ(Texto(form.Dica(), "document.querySelector('font').getAttribute('face')"), "Verdana");
}

TEST_F(Vista, LinksImagensEstilosRelativosAPastaENadaDeFora) {
  fs::create_directories(pasta + "img");
  EscreverArquivo(pasta + "img/fig.svg", Svg);
  EscreverArquivo(pasta + "estilo.css", "body { color: rgb(1, 2, 3); }");
  EscreverArquivo(pasta + "../fora.svg", Svg);  // beside the folder: must not be served
  fs::create_symlink(pasta + "../fora.svg", pasta + "atalho.svg");
  EscreverArquivo(pasta + "outra.$$$", "<title>Outra</title><p id=\"m\">segunda página</p>");
  EscreverArquivo(pasta + "ajuda.html",
           "<html><head><title>Ajuda</title><link rel=\"stylesheet\" href=\"estilo.css\"></head><body>"
           "<img id=\"dentro\" src=\"img/fig.svg\">"
           "<img id=\"acima\" src=\"../fora.svg\">"
           "<img id=\"codificado\" src=\"..%2Ffora.svg\">"
           "<img id=\"img_acima\" src=\"img/..%2F..%2Ffora.svg\">"
           "<img id=\"atalho\" src=\"atalho.svg\">"
           "<a id=\"link\" href=\"outra.$$$\">outra</a></body></html>");
  link.Documento = "ajuda.html";
  TFrmDica form;
  Mostrar(form);
  QWebEngineView* vista = form.Dica();
  EXPECT_EQ(vista->title().toStdString(), "Ajuda");
  EXPECT_EQ(Texto(vista, "getComputedStyle(document.body).color"), "rgb(1, 2, 3)");
  auto largura = [&](const char* id) {
    return Texto(vista, QString("String(document.getElementById('%1').naturalWidth)").arg(id));
  };
  EXPECT_EQ(largura("dentro"), "7");
  for (const char* id : {"acima", "codificado", "img_acima", "atalho"}) EXPECT_EQ(largura(id), "0") << id;

  apoio::TEsperaCarga carga(vista);
  Js(vista, "document.getElementById('link').click(); 1");
  ASSERT_TRUE(carga.Esperar());
  EXPECT_EQ(vista->title().toStdString(), "Outra");
  EXPECT_EQ(Texto(vista, "document.getElementById('m').textContent"), "segunda página");
}

TEST_F(Vista, DuasEntradasDoPacoteDividemUmDoc) {
  link.EhDll = true;
  link.Documento = "<p id=\"m\">primeira</p>";
  TFrmDica primeiro;
  Mostrar(primeiro);
  EXPECT_EQ(Texto(primeiro.Dica(), "document.getElementById('m').textContent"), "primeira");

  TLink outro = link;
  outro.Id = 2;
  outro.Documento = "<p id=\"m\">segunda</p>";
  link = outro;
  TFrmDica segundo;
  Mostrar(segundo);
  EXPECT_EQ(Texto(segundo.Dica(), "document.getElementById('m').textContent"), "segunda");
  EXPECT_NE(LerArquivo(pasta + "doc.$$$").find("segunda"), std::string::npos);
  EXPECT_EQ(LerArquivo(pasta + "doc.$$$").find("primeira"), std::string::npos);

  int paginas = 0;
  for (const auto& e : fs::directory_iterator(pasta)) paginas += e.path().extension() == ".$$$";
  EXPECT_EQ(paginas, 1);
}

}  // namespace
