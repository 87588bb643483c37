// The menus and the tool bar: what each offers and its shortcut, "Desconectar" and R's version
// in the status bar, the results panel's toggle, the "Gráficos" choice, the package guide and
// "Sobre o Ondrix".
#include <gtest/gtest.h>

#include <map>

#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolBar>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <fstream>
#include <regex>

#include "ArmazemResultados.h"
#include "SessaoR.h"
#include "VistaResultados.h"
#include "PaginaPrograma.h"
#include "principal_apoio.h"
#include "uFrmDica.h"
#include "uFrmPrincipal.h"

using namespace apoio;

namespace {
// Answers R's version question by writing `versao` into the file the command names.
class TServidorComVersao : public TServidorFalso {
 public:
  TServidorComVersao(std::shared_ptr<TRegistroServidor> registro, std::string versao)
      : TServidorFalso(std::move(registro)), versao_(std::move(versao)) {}
  int32_t EvaluateNoReturn(const std::string& expression) override {
    std::smatch m;
    if (std::regex_search(expression, m, std::regex(R"re(^writeLines\(paste\(R\.version.*, "([^"]+)"\)$)re")))
      std::ofstream(m[1].str()) << versao_ << "\n";
    return TServidorFalso::EvaluateNoReturn(expression);
  }

 private:
  std::string versao_;
};

class Menus : public ::testing::Test {
 protected:
  void SetUp() override {
    ambiente.Adicionar({"a.zip", "Testes", "Teste t"});
    ambiente.Adicionar({"b.zip", "Testes", "Teste F"});
    janela = std::make_unique<TFrmPrincipal>();
    janela->FabricaConector = FabricaFalsa(registro);
    janela->show();
    QApplication::processEvents();
  }
  void TearDown() override { janela.reset(); }
  std::string Status() const { return janela->PainelStatus->text().toStdString(); }

  TAmbiente ambiente;
  std::shared_ptr<TRegistroServidor> registro = std::make_shared<TRegistroServidor>();
  std::unique_ptr<TFrmPrincipal> janela;
};
}  // namespace

TEST_F(Menus, CadaMenuComSeusItensEAtalhos) {
  struct Item {
    QAction* acao;
    const char* menu;
    const char* atalho;  // "" for none
  };
  const Item itens[] = {
      {janela->Sair1, "Arquivo", "Ctrl+Q"},
      {janela->BtnConectar, "&R", "Ctrl+K"},
      {janela->BtnDesconectar, "&R", ""},
      {janela->ExecutarMostrada1, "&R", "Ctrl+Return"},
      {janela->Interromper1, "&R", "Ctrl+Shift+I"},
      {janela->AbrirDados1, "&Dados", "Ctrl+O"},
      {janela->VerDados1, "&Dados", "Ctrl+Shift+D"},
      {janela->BtnSaida, "E&xibir", "Ctrl+Shift+S"},
      {janela->ConfigurarMenu1, "Opções", ""},
      {janela->ExportarResultados1, "Resu&ltados", "Ctrl+E"},
      {janela->SalvarScriptR1, "Resu&ltados", ""},
      {janela->Historico1, "Resu&ltados", ""},
      {janela->LimparResultados1, "Resu&ltados", ""},
      {janela->GuiaPacotes1, "Aj&uda", "F1"},
      {janela->Sobre1, "Aj&uda", ""},
  };
  for (const Item& i : itens) {
    SCOPED_TRACE(i.acao->text().toStdString());
    QMenu* menu = nullptr;
    for (QAction* m : janela->mm1->actions())
      if (m->menu() && m->menu()->actions().contains(i.acao)) menu = m->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title().toStdString(), i.menu);
    EXPECT_EQ(i.acao->shortcut().toString().toStdString(), i.atalho);
  }
  // No key stands for two actions of the window (an ambiguous shortcut does nothing at all).
  std::map<std::string, std::string> dono;
  for (QAction* a : janela->findChildren<QAction*>())
    for (const QKeySequence& k : a->shortcuts()) {
      const std::string tecla = k.toString().toStdString();
      EXPECT_TRUE(dono.emplace(tecla, a->text().toStdString()).second)
          << tecla << ": " << dono[tecla] << " e " << a->text().toStdString();
    }
  // On the tool bar: Conectar first, its separator, then the new buttons; the data set's after
  // a separator of their own.
  const auto barra = janela->ToolBar1->actions();
  ASSERT_EQ(barra.size(), 7);
  EXPECT_EQ(barra[0], janela->BtnConectar);
  EXPECT_TRUE(barra[1]->isSeparator());
  EXPECT_EQ(barra[2], janela->BtnDesconectar);
  EXPECT_EQ(barra[3], janela->BtnSaida);
  EXPECT_TRUE(barra[4]->isSeparator());
  EXPECT_EQ(barra[5], janela->AbrirDados1);
  EXPECT_EQ(janela->ToolBar1->widgetForAction(barra[6]), static_cast<QWidget*>(janela->CmbDados));
  EXPECT_EQ(janela->BtnSaida->text(), "Resultados");
  // The menus in their order; "Resultados" after Exibir.
  QStringList titulos;
  for (QAction* m : janela->mm1->actions()) titulos << m->text();
  EXPECT_LT(titulos.indexOf(QStringLiteral("E&xibir")), titulos.indexOf(QStringLiteral("Resu&ltados")));
  EXPECT_LT(titulos.indexOf(QStringLiteral("Resu&ltados")), titulos.indexOf(QStringLiteral("Opções")));
  // The panel's own buttons stand for the same actions.
  EXPECT_EQ(janela->Resultados()->BtnExportar->defaultAction(), janela->ExportarResultados1);
  EXPECT_EQ(janela->Resultados()->BtnScript->defaultAction(), janela->SalvarScriptR1);
  EXPECT_EQ(janela->Resultados()->BtnHistorico->defaultAction(), janela->Historico1);
}

TEST_F(Menus, GraficosTemTresEscolhasLembradasNoOru) {
  // Opções > Gráficos, one of three, "Janelas do R e resultados" until the user picks another.
  QMenu* opcoes = nullptr;
  for (QAction* m : janela->mm1->actions())
    if (m->text() == QStringLiteral("Opções")) opcoes = m->menu();
  ASSERT_NE(opcoes, nullptr);
  QMenu* graficos = nullptr;
  for (QAction* a : opcoes->actions())
    if (a->menu() && a->text() == QStringLiteral("Gráficos")) graficos = a->menu();
  ASSERT_NE(graficos, nullptr);
  const QList<QAction*> escolhas = graficos->actions();
  ASSERT_EQ(escolhas.size(), 3);
  EXPECT_EQ(escolhas[0], janela->GraficosJanelasEResultados1);
  EXPECT_EQ(escolhas[0]->text(), "Janelas do R e resultados");
  EXPECT_EQ(escolhas[1]->text(), "Somente nos resultados");
  EXPECT_EQ(escolhas[2]->text(), "Somente janelas do R");
  EXPECT_TRUE(escolhas[0]->isChecked());
  EXPECT_EQ(janela->Sessao().ModoGraficos(), TModoGraficos::JanelasEResultados);

  struct Caso {
    QAction* TFrmPrincipal::*escolha;
    const char* noOru;
    TModoGraficos modo;
  };
  const Caso casos[] = {
      {&TFrmPrincipal::GraficosSomenteResultados1, "SomenteResultados", TModoGraficos::SomenteResultados},
      {&TFrmPrincipal::GraficosSomenteJanelas1, "SomenteJanelas", TModoGraficos::SomenteJanelas},
      {&TFrmPrincipal::GraficosJanelasEResultados1, "JanelasEResultados", TModoGraficos::JanelasEResultados},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.noOru);
    (janela.get()->*c.escolha)->trigger();
    EXPECT_EQ(janela->Sessao().ModoGraficos(), c.modo);  // the next run draws so
    EXPECT_EQ(janela->GraficosJanelasEResultados1->isChecked() + janela->GraficosSomenteResultados1->isChecked() +
                  janela->GraficosSomenteJanelas1->isChecked(),
              1);
    janela->close();
    janela.reset();
    EXPECT_NE(LerArquivoSeHouver(PastaAplicacao + "Oru.xml").find(std::string("<Graficos>") + c.noOru + "</Graficos>"),
              std::string::npos);
    janela = std::make_unique<TFrmPrincipal>();
    EXPECT_TRUE((janela.get()->*c.escolha)->isChecked());
    EXPECT_EQ(janela->Sessao().ModoGraficos(), c.modo);
  }
  // A value no version wrote: the default.
  janela.reset();
  EscreverArquivo(PastaAplicacao + "Oru.xml", "<Configuration><FrmPrincipal><Graficos>Nenhum</Graficos></FrmPrincipal></Configuration>");
  janela = std::make_unique<TFrmPrincipal>();
  EXPECT_TRUE(janela->GraficosJanelasEResultados1->isChecked());
  EXPECT_EQ(janela->Sessao().ModoGraficos(), TModoGraficos::JanelasEResultados);
}

TEST_F(Menus, DesconectarEncerraORDePropositoEAStatusAcompanha) {
  EXPECT_EQ(Status(), "R não conectado");
  EXPECT_FALSE(janela->BtnDesconectar->isEnabled());
  janela->BtnDesconectar->trigger();  // nothing to end
  EXPECT_TRUE(registro->chamadas.empty());

  janela->BtnConectar->trigger();
  EXPECT_EQ(Status(), "Conectado com R");
  EXPECT_TRUE(janela->BtnDesconectar->isEnabled());
  registro->chamadas.clear();

  janela->BtnDesconectar->trigger();
  EXPECT_EQ(registro->chamadas, (std::vector<std::string>{"Evaluate(graphics.off())", "CloseConnector"}));
  EXPECT_EQ(ConectorR, nullptr);
  EXPECT_EQ(Status(), "R não conectado");
  EXPECT_FALSE(janela->BtnDesconectar->isEnabled());
  EXPECT_FALSE(janela->RConectado());
}

TEST_F(Menus, AVersaoDoRNaBarraDeStatusSoQuandoPareceUmaVersao) {
  const std::pair<const char*, const char*> casos[] = {
      {"4.3.1", "Conectado com R 4.3.1"},
      {"", "Conectado com R"},
      {"4.3.1; rm -rf", "Conectado com R"},
      {"<b>4</b>", "Conectado com R"}};
  for (const auto& [resposta, mostrado] : casos) {
    SCOPED_TRACE(resposta);
    janela->FabricaConector = [this, versao = std::string(resposta)] {
      return std::make_unique<TRConnector>(std::make_unique<TServidorComVersao>(registro, versao));
    };
    janela->BtnConectar->trigger();
    EXPECT_EQ(Status(), mostrado);
    janela->BtnDesconectar->trigger();
    EXPECT_EQ(Status(), "R não conectado");
    EXPECT_TRUE(janela->VersaoR().empty());
  }
}

TEST_F(Menus, OPainelDeResultadosVoltaPeloMenuEPelaBarra) {
  EXPECT_TRUE(janela->Resultados()->isHidden());
  EXPECT_FALSE(janela->BtnSaida->isChecked());
  janela->BtnSaida->trigger();
  EXPECT_TRUE(janela->Resultados()->isVisible());
  EXPECT_TRUE(janela->BtnSaida->isChecked());
  janela->Resultados()->BtnOcultar->click();  // the panel's own button
  EXPECT_TRUE(janela->Resultados()->isHidden());
  EXPECT_FALSE(janela->BtnSaida->isChecked());
  // Output shows it by itself; the toggle follows.
  janela->Armazem().AcrescentarSaida(TCanalResultado::Nota, QStringLiteral("linha\n"));
  EXPECT_TRUE(janela->Resultados()->isVisible());
  EXPECT_TRUE(janela->BtnSaida->isChecked());
  janela->BtnSaida->trigger();
  EXPECT_TRUE(janela->Resultados()->isHidden());
}

TEST_F(Menus, ExecutarAEntradaMostradaComCtrlEnter) {
  janela->BtnConectar->trigger();
  janela->ExecutarMostrada1->trigger();  // nothing shown yet: nothing runs
  registro->comandos.clear();
  janela->ExecutarMostrada1->trigger();
  EXPECT_TRUE(registro->comandos.empty());

  janela->BotaoDoLink(2)->click();
  janela->ExecutarMostrada1->trigger();
  const std::string pasta = PastaTemp + "2/";
  EXPECT_EQ(registro->comandos, (std::vector<std::string>{"dados_ativos <- NULL; nome_dados_ativos <- NULL",
                                                         "setwd(\"" + pasta + "\")", "source(\"" + pasta + "script.R\")"}));

  // With the package guide shown there is no entry to run.
  janela->GuiaPacotes1->trigger();
  registro->comandos.clear();
  janela->ExecutarMostrada1->trigger();
  EXPECT_TRUE(registro->comandos.empty());
}

TEST_F(Menus, GuiaDePacotesNoPainelDeDocumentacaoNoEstiloDosExemplos) {
  janela->GuiaPacotes1->trigger();
  ASSERT_NE(FrmDica, nullptr);
  EXPECT_EQ(janela->FormAtivo, FrmDica);
  EXPECT_EQ(FrmDica->Link, nullptr);
  EXPECT_EQ(FrmDica->PageControl1()->tabText(0), "Guia de pacotes");
  EXPECT_FALSE(FrmDica->btnExecutar()->isVisible());
  // Drawn without the web engine, like the welcome page.
  EXPECT_EQ(FrmDica->Dica(), nullptr);
  TPaginaPrograma* pagina = FrmDica->PaginaPrograma();
  ASSERT_NE(pagina, nullptr);
  const QTextDocument& documento = *pagina->document();
  EXPECT_EQ(documento.metaInformation(QTextDocument::DocumentTitle), "Guia de pacotes");
  const std::string texto = documento.toPlainText().toStdString();
  for (const char* trecho : {"[index]", "page=", "Executa"}) EXPECT_NE(texto.find(trecho), std::string::npos) << trecho;
  bool tabela = false;
  for (QTextFrame::iterator i = documento.rootFrame()->begin(); !i.atEnd() && !tabela; ++i)
    tabela = qobject_cast<QTextTable*>(i.currentFrame()) != nullptr;
  EXPECT_TRUE(tabela);
  // The sample pages' style sheet: its font, not Qt's own of the generated HTML.
  EXPECT_TRUE(documento.begin().charFormat().fontFamilies().toStringList().contains("Verdana"));

  // A click on an entry replaces it as it would any page.
  janela->BotaoDoLink(1)->click();
  EXPECT_EQ(FrmDica->Link, janela->ProcurarLink(1));
}

TEST_F(Menus, SobreOOndrixDizAsVersoes) {
  std::string texto;
  TResponderModal resposta([&](QWidget* modal) {
    if (auto* caixa = qobject_cast<QMessageBox*>(modal)) texto = caixa->text().toStdString();
  });
  janela->Sobre1->trigger();
  EXPECT_TRUE(resposta.respondida);
  EXPECT_NE(texto.find("Ondrix 0.1"), std::string::npos) << texto;
  EXPECT_NE(texto.find("R: não conectado"), std::string::npos) << texto;
  EXPECT_NE(texto.find(std::string("Qt: ") + qVersion()), std::string::npos) << texto;
  EXPECT_NE(texto.find("Licença"), std::string::npos) << texto;
}
