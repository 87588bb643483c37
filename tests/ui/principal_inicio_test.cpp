// The welcome page: what the right side shows until an entry is clicked, drawn without the web
// engine from the program's resources, in the sample pages' style; its links stay inside the
// program's pages or go to the user's browser after asking.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include "PaginaPrograma.h"
#include "principal_apoio.h"
#include "uFrmDica.h"
#include "uFrmPrincipal.h"

namespace {

// The first block of the document whose heading level is `nivel`.
QTextBlock Titulo(const QTextDocument& documento, int nivel) {
  for (QTextBlock b = documento.begin(); b.isValid(); b = b.next())
    if (b.blockFormat().headingLevel() == nivel) return b;
  return {};
}

class PaginaInicial : public ::testing::Test {
 protected:
  void SetUp() override {
    ambiente.Adicionar({"a.zip", "Testes", "Teste t"});
    janela = std::make_unique<TFrmPrincipal>();
    janela->resize(900, 600);
    janela->show();
    ASSERT_NE(janela->PaginaInicial, nullptr);
    pagina = janela->PaginaInicial->PaginaPrograma();
    ASSERT_NE(pagina, nullptr);  // with the window, not after it
  }
  void TearDown() override { janela.reset(); }

  apoio::TAmbiente ambiente;
  std::unique_ptr<TFrmPrincipal> janela;
  TPaginaPrograma* pagina = nullptr;
};
}  // namespace

TEST_F(PaginaInicial, AntesDoPrimeiroCliqueOPainelExplicaOPrograma) {
  TFrmDica* inicial = janela->PaginaInicial;
  EXPECT_EQ(inicial->parentWidget(), janela->Panel_Vazio);
  EXPECT_TRUE(inicial->isVisible());
  EXPECT_TRUE(pagina->isVisible());
  EXPECT_EQ(inicial->Dica(), nullptr);  // no web view for the program's own page
  EXPECT_EQ(janela->FormAtivo, nullptr);
  EXPECT_EQ(janela->LinkAtual, nullptr);
  EXPECT_EQ(FrmDica, nullptr);
  // Nothing to run and no package to detail.
  EXPECT_FALSE(inicial->btnExecutar()->isVisible());
  ASSERT_EQ(inicial->PageControl1()->count(), 1);
  EXPECT_EQ(inicial->PageControl1()->tabText(0), "Bem-vindo");

  EXPECT_EQ(pagina->source().toString(), "qrc:/paginas/inicio.html");
  const QTextDocument& documento = *pagina->document();
  EXPECT_EQ(documento.metaInformation(QTextDocument::DocumentTitle), "Bem-vindo ao Ondrix");
  const std::string texto = documento.toPlainText().toStdString();
  for (const char* assunto : {"barra lateral", "Conectar", "Executar", "Resultados", "Gráficos", "plugins", ".zip"})
    EXPECT_NE(texto.find(assunto), std::string::npos) << assunto;
  // The sample pages' style sheet, read from the resources beside the page: its heading colour
  // and its font, not the widget's.
  const QTextBlock h1 = Titulo(documento, 1);
  ASSERT_TRUE(h1.isValid());
  EXPECT_EQ(h1.text(), "Bem-vindo ao Ondrix");
  EXPECT_EQ(h1.charFormat().foreground().color(), QColor(0x1f, 0x4e, 0x79));
  const QTextBlock h2 = Titulo(documento, 2);
  ASSERT_TRUE(h2.isValid());
  EXPECT_EQ(h2.charFormat().foreground().color(), QColor(0x1f, 0x4e, 0x79));
  EXPECT_TRUE(documento.begin().charFormat().fontFamilies().toStringList().contains("Verdana"));
}

// Filled before the view was shown: laid out at the view's own width once it is up.
TEST_F(PaginaInicial, DiagramadaNaLarguraDaVista) {
  QApplication::processEvents();
  EXPECT_GT(pagina->viewport()->width(), 300);
  EXPECT_EQ(pagina->document()->pageSize().width(), pagina->viewport()->width());
  janela->resize(1100, 600);
  QApplication::processEvents();
  EXPECT_EQ(pagina->document()->pageSize().width(), pagina->viewport()->width());
}

// Any resize lays a text browser's whole page out again: none reaches the page, or the viewport
// it is laid out in, once it has its text (the first paint waited on a second layout).
TEST(PaginaInicialDiagramada, UmaVezAoMostrar) {
  struct TContador : QObject {
    int depoisDoTexto = 0;
    bool eventFilter(QObject* alvo, QEvent* evento) override {
      if (evento->type() != QEvent::Resize) return false;
      for (QObject* o = alvo; o; o = o->parent())
        if (auto* p = qobject_cast<TPaginaPrograma*>(o)) {
          if ((alvo == p || alvo == p->viewport()) && !p->document()->isEmpty()) ++depoisDoTexto;
          break;
        }
      return false;
    }
  } contador;
  apoio::TAmbiente ambiente;
  ambiente.Adicionar({"a.zip", "Testes", "Teste t"});
  TFrmPrincipal janela;
  janela.resize(900, 600);
  qApp->installEventFilter(&contador);
  janela.show();
  QApplication::processEvents();
  qApp->removeEventFilter(&contador);
  ASSERT_NE(janela.PaginaInicial, nullptr);
  TPaginaPrograma* pagina = janela.PaginaInicial->PaginaPrograma();
  ASSERT_NE(pagina, nullptr);
  EXPECT_FALSE(pagina->document()->isEmpty());
  EXPECT_EQ(contador.depoisDoTexto, 0);
  EXPECT_EQ(pagina->document()->pageSize().width(), pagina->viewport()->width());
}

// The program's icon on the window and on "Conectar", at 1x and 2x.
TEST_F(PaginaInicial, IconeNaJanelaENoConectar) {
  for (const QIcon& icone : {janela->windowIcon(), janela->BtnConectar->icon()}) {
    ASSERT_FALSE(icone.isNull());
    EXPECT_TRUE(icone.availableSizes().contains(QSize(24, 24)));
    const QPixmap dobro = icone.pixmap(QSize(24, 24), 2.0);
    EXPECT_EQ(dobro.size(), QSize(48, 48));
  }
}

TEST_F(PaginaInicial, OPrimeiroCliqueNumaEntradaASubstitui) {
  janela->BotaoDoLink(1)->click();
  EXPECT_EQ(janela->PaginaInicial, nullptr);
  ASSERT_NE(FrmDica, nullptr);
  EXPECT_EQ(janela->Panel_Vazio->findChildren<TFrmDica*>(), QList<TFrmDica*>{FrmDica});
  EXPECT_TRUE(FrmDica->btnExecutar()->isVisible());
  EXPECT_NE(FrmDica->Dica(), nullptr);  // an entry's page is the web view's
  EXPECT_EQ(FrmDica->PaginaPrograma(), nullptr);
  janela->BotaoDoLink(1)->click();
  EXPECT_EQ(janela->Panel_Vazio->findChildren<TFrmDica*>().size(), 1);
}

TEST_F(PaginaInicial, OEnderecoDoProgramaSoServeOsSeusRecursos) {
  struct Caso {
    const char* endereco;
    const char* recurso;  // "" when refused
  };
  const Caso casos[] = {
      {"inicio.html", ":/paginas/inicio.html"},
      {"estilo.css", ":/paginas/estilo.css"},
      {"qrc:/paginas/estilo.css", ":/paginas/estilo.css"},
      {"sub/../estilo.css", ":/paginas/estilo.css"},
      {"../icones/conectar.png", ""},
      {"%2e%2e/icones/conectar.png", ""},
      {"qrc:/paginas/../icones/conectar.png", ""},
      {"qrc:/icones/conectar.png", ""},
      {"qrc://ondrix/paginas/estilo.css", ""},
      {"/etc/passwd", ""},
      {"file:///etc/passwd", ""},
      {"http://exemplo.org/estilo.css", ""},
      {"dica://ondrix/estilo.css", ""},
      {"", ":/paginas/inicio.html"},  // an empty reference is the page itself
      {"qrc:/paginas/", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.endereco);
    const QUrl url(QString::fromLatin1(c.endereco));
    EXPECT_EQ(pagina->Resolver(url).toStdString(), c.recurso);
    const QVariant lido = pagina->loadResource(QTextDocument::StyleSheetResource, url);
    EXPECT_EQ(lido.isValid(), *c.recurso != '\0');
  }
  // A resource that is not there is not found, inside the folder or not.
  EXPECT_FALSE(pagina->loadResource(QTextDocument::HtmlResource, QUrl("nao_existe.html")).isValid());
}

TEST_F(PaginaInicial, OsLinksFicamNasPaginasDoProgramaOuVaoAoNavegadorDepoisDePerguntar) {
  std::vector<QUrl> recusadas;
  QObject::connect(pagina, &TPaginaPrograma::Recusada, [&](const QUrl& u) { recusadas.push_back(u); });

  // The page's own anchor: it stays.
  pagina->Seguir(QUrl("#secao"));
  EXPECT_EQ(pagina->source().toString(), "qrc:/paginas/inicio.html");
  EXPECT_TRUE(recusadas.empty());

  // A web address asks first; "Cancelar" opens nothing and the page stays.
  std::string pergunta;
  QTimer::singleShot(0, [&] {
    auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(caixa, nullptr);
    pergunta = caixa->text().toStdString();
    for (QAbstractButton* b : caixa->buttons())
      if (b->text() == "Cancelar") b->click();
  });
  pagina->Seguir(QUrl("https://exemplo.org/guia"));
  EXPECT_NE(pergunta.find("https://exemplo.org/guia"), std::string::npos) << pergunta;
  EXPECT_EQ(pagina->source().toString(), "qrc:/paginas/inicio.html");

  // Another page of the program opens here, with the same style.
  pagina->Seguir(QUrl("recusada.html"));
  EXPECT_EQ(pagina->source().toString(), "qrc:/paginas/recusada.html");
  EXPECT_TRUE(recusadas.empty());

  // Files, other schemes and what leaves the folder show the refusal page, naming the address.
  for (const char* fora : {"file:///etc/passwd", "../icones/conectar.png", "estilo.css", "ftp://exemplo.org/",
                           "nao_existe.html", "javascript:alert(1)"}) {
    SCOPED_TRACE(fora);
    recusadas.clear();
    pagina->Seguir(QUrl(QString::fromLatin1(fora)));
    ASSERT_EQ(recusadas.size(), 1u);
    EXPECT_NE(pagina->document()->toPlainText().indexOf("Endereço recusado"), -1);
    EXPECT_NE(pagina->document()->toPlainText().indexOf(QUrl(QString::fromLatin1(fora)).toDisplayString()), -1);
  }
}
