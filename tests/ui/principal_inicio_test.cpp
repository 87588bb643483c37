// The welcome page: what the right side shows until an entry is clicked, served from the
// program's resources through the documentation scheme, in the sample pages' style.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <QTabWidget>
#include <QToolButton>
#include <QWebEngineScript>
#include <QWebEngineView>

#include "EsquemaDoc.h"
#include "principal_apoio.h"
#include "uFrmDica.h"
#include "uFrmPrincipal.h"

namespace {
bool Esperar(const std::function<bool()>& pronto) {
  QElapsedTimer relogio;
  relogio.start();
  while (!pronto()) {
    if (relogio.elapsed() > 30000) return false;
    QEventLoop laco;
    QTimer::singleShot(10, &laco, &QEventLoop::quit);
    laco.exec();
  }
  return true;
}

// Whether the view's next load succeeds (nothing when it does not end in time).
std::optional<bool> Carregar(QWebEngineView* vista, const std::function<void()>& iniciar) {
  std::optional<bool> resultado;
  QObject contexto;
  QObject::connect(vista, &QWebEngineView::loadFinished, &contexto, [&](bool ok) { resultado = ok; });
  iniciar();
  Esperar([&] { return resultado.has_value(); });
  return resultado;
}

// A script's value, run apart from the page's own scripts (which may be switched off).
std::string Valor(QWebEngineView* vista, const QString& script) {
  auto resposta = std::make_shared<std::optional<QVariant>>();
  vista->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                               [resposta](const QVariant& v) { *resposta = v; });
  if (!Esperar([&] { return resposta->has_value(); })) return "<sem resposta>";
  return (*resposta)->toString().toStdString();
}

class PaginaInicial : public ::testing::Test {
 protected:
  void SetUp() override {
    ambiente.Adicionar({"a.zip", "Testes", "Teste t"});
    janela = std::make_unique<TFrmPrincipal>();
    janela->resize(900, 600);
    janela->show();
    ASSERT_NE(janela->PaginaInicial, nullptr);
    // The view comes after the window's first paint.
    ASSERT_TRUE(Esperar([&] { return janela->PaginaInicial->Dica() != nullptr; }));
    QWebEngineView* vista = janela->PaginaInicial->Dica();
    ASSERT_TRUE(Esperar([&] {
      return Valor(vista, "document.readyState + ' ' + document.URL") == "complete dica://ondrix/inicio.html";
    }));
  }
  void TearDown() override { janela.reset(); }

  apoio::TAmbiente ambiente;
  std::unique_ptr<TFrmPrincipal> janela;
};
}  // namespace

TEST_F(PaginaInicial, AntesDoPrimeiroCliqueOPainelExplicaOPrograma) {
  TFrmDica* pagina = janela->PaginaInicial;
  EXPECT_EQ(pagina->parentWidget(), janela->Panel_Vazio);
  EXPECT_TRUE(pagina->isVisible());
  EXPECT_EQ(janela->FormAtivo, nullptr);
  EXPECT_EQ(janela->LinkAtual, nullptr);
  EXPECT_EQ(FrmDica, nullptr);
  // Nothing to run and no package to detail.
  EXPECT_FALSE(pagina->btnExecutar()->isVisible());
  ASSERT_EQ(pagina->PageControl1()->count(), 1);
  EXPECT_EQ(pagina->PageControl1()->tabText(0), "Bem-vindo");

  QWebEngineView* vista = pagina->Dica();
  EXPECT_EQ(vista->url(), TEsquemaDoc::EnderecoDoPrograma("inicio.html"));
  EXPECT_EQ(vista->url().toString(), "dica://ondrix/inicio.html");
  EXPECT_EQ(Valor(vista, "document.title"), "Bem-vindo ao Ondrix");
  const std::string texto = Valor(vista, "document.body.innerText");
  for (const char* assunto : {"barra lateral", "Conectar", "Executar", "Resultados", "Gráficos", "plugins", ".zip"})
    EXPECT_NE(texto.find(assunto), std::string::npos) << assunto;
  // The sample pages' style sheet, served from the resources beside the page.
  EXPECT_EQ(Valor(vista, "getComputedStyle(document.querySelector('h1')).color"), "rgb(31, 78, 121)");
  EXPECT_EQ(Valor(vista, "document.styleSheets.length.toString()"), "1");
}

TEST_F(PaginaInicial, OPrimeiroCliqueNumaEntradaASubstitui) {
  janela->BotaoDoLink(1)->click();
  EXPECT_EQ(janela->PaginaInicial, nullptr);
  ASSERT_NE(FrmDica, nullptr);
  EXPECT_EQ(janela->Panel_Vazio->findChildren<TFrmDica*>(), QList<TFrmDica*>{FrmDica});
  EXPECT_TRUE(FrmDica->btnExecutar()->isVisible());
  janela->BotaoDoLink(1)->click();
  EXPECT_EQ(janela->Panel_Vazio->findChildren<TFrmDica*>().size(), 1);
}

TEST_F(PaginaInicial, OEnderecoDoProgramaSoServeOsSeusRecursos) {
  QWebEngineView* vista = janela->PaginaInicial->Dica();
  struct Caso {
    const char* endereco;
    bool carrega;
  };
  const Caso casos[] = {
      {"dica://ondrix/inicio.html", true},
      {"dica://ondrix/estilo.css", true},
      {"dica://ondrix/nao_existe.html", false},
      {"dica://ondrix/../icones/conectar.png", false},  // Chromium keeps ".." at the root
      {"dica://ondrix/%2e%2e/icones/conectar.png", false},
      {"dica://ondrix/", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.endereco);
    EXPECT_EQ(Carregar(vista, [&] { vista->setUrl(QUrl(QString::fromLatin1(c.endereco))); }), c.carrega);
  }
}
