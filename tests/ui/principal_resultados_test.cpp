// The main window's side of the results: the commands a run sends in its "Código R", the
// runs selected in the panel saved as an R script, and "Histórico" (the stored sessions listed,
// one opened into the panel, one deleted only after the user confirms).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include "ArmazemResultados.h"
#include "BlocoResultado.h"
#include "DialogosResultados.h"
#include "SessaoR.h"
#include "VistaResultados.h"
#include "principal_apoio.h"
#include "uFrmPrincipal.h"

using namespace apoio;

namespace {
QString ParaQStringPasta() { return QString::fromStdString(PastaResultados); }

// A finished program session in the store: one run per name, each with one command.
void SessaoGuardada(const std::vector<QString>& entradas) {
  TArmazemResultados armazem(ParaQStringPasta());
  armazem.Iniciar();
  for (const QString& e : entradas) {
    armazem.IniciarRun({e, QStringLiteral("a.zip"), {}, {}});
    armazem.AcrescentarSaida(TCanalResultado::Saida, e + QStringLiteral(" feito\n"));
    armazem.TerminarRun({});
  }
}
}  // namespace

class ResultadosNaJanela : public ::testing::Test {
 protected:
  void SetUp() override {
    ambiente.Adicionar({"a.zip", "Testes", "Teste t"});
  }
  void Abrir() {
    janela = std::make_unique<TFrmPrincipal>();
    janela->show();
    QApplication::processEvents();
  }
  int Iniciar(const char* nome) {
    return janela->Armazem().IniciarRun({QString::fromUtf8(nome), QStringLiteral("a.zip"), {}, {}});
  }

  TAmbiente ambiente;
  std::unique_ptr<TFrmPrincipal> janela;
};

TEST_F(ResultadosNaJanela, ComandosDaExecucaoNoCodigoRESelecionadosNumScript) {
  Abrir();
  const int primeiro = Iniciar("Teste t");
  emit janela->Sessao().ComandoEnviado("setwd(\"/pasta/1/\")");
  emit janela->Sessao().ComandoEnviado("source(\"/pasta/1/script.R\")");
  janela->Armazem().TerminarRun({});
  const int segundo = Iniciar("ANOVA");
  emit janela->Sessao().ComandoEnviado("anova(lm(y ~ g))");
  janela->Armazem().TerminarRun({});
  emit janela->Sessao().ComandoEnviado("fora(de_execucao)");  // between runs: no run's code

  TVistaResultados* vista = janela->Resultados();
  EXPECT_EQ(vista->Bloco(primeiro)->Codigo(), "setwd(\"/pasta/1/\")\nsource(\"/pasta/1/script.R\")");
  EXPECT_EQ(vista->Bloco(segundo)->Codigo(), "anova(lm(y ~ g))");

  // Only the selected run; all of them when none is.
  vista->Bloco(segundo)->Selecao()->click();
  const std::string um = ambiente.Raiz() + "um.R", todos = ambiente.Raiz() + "todos.R";
  janela->SalvarScript(vista->Selecionados(), um);
  const std::string script = LerArquivoSeHouver(um);
  EXPECT_NE(script.find("anova(lm(y ~ g))"), std::string::npos) << script;
  EXPECT_EQ(script.find("source("), std::string::npos) << script;
  vista->Bloco(segundo)->Selecao()->click();
  janela->SalvarScript(vista->Selecionados(), todos);
  const std::string tudo = LerArquivoSeHouver(todos);
  EXPECT_LT(tudo.find("source(\"/pasta/1/script.R\")"), tudo.find("anova(lm(y ~ g))")) << tudo;
  EXPECT_EQ(tudo.find("fora(de_execucao)"), std::string::npos);
  EXPECT_THROW(janela->SalvarScript({}, ambiente.Raiz() + "nao/existe.R"), std::runtime_error);
}

TEST_F(ResultadosNaJanela, HistoricoListaAbreEExcluiComConfirmacao) {
  SessaoGuardada({QStringLiteral("Teste t"), QStringLiteral("ANOVA"), QStringLiteral("Teste t")});
  SessaoGuardada({QStringLiteral("Regressão")});
  Abrir();
  // At start the panel holds the previous session's runs.
  ASSERT_EQ(janela->Resultados()->Blocos(), 1);
  EXPECT_EQ(janela->Resultados()->Ultimo()->Titulo()->text(), "Regressão");

  THistoricoResultados historico(janela->Armazem(), janela.get());
  QTableWidget* lista = historico.Lista;
  ASSERT_EQ(lista->rowCount(), 3);  // this session first, then the stored ones, newest first
  EXPECT_TRUE(lista->item(0, 0)->text().endsWith(QStringLiteral("(atual)")));
  EXPECT_EQ(lista->item(1, 1)->text(), "1 execução: Regressão");
  EXPECT_EQ(lista->item(2, 1)->text(), "3 execuções: Teste t, ANOVA");
  EXPECT_FALSE(lista->item(2, 2)->text().isEmpty());
  lista->selectRow(0);
  EXPECT_FALSE(historico.BtnExcluir->isEnabled());  // not this session's own

  // Opened: its runs in the panel.
  lista->selectRow(2);
  historico.BtnAbrir->click();
  EXPECT_EQ(historico.result(), QDialog::Accepted);
  ASSERT_EQ(janela->Resultados()->Blocos(), 3);
  EXPECT_EQ(janela->Resultados()->Bloco(1)->Titulo()->text(), "ANOVA");
  EXPECT_EQ(janela->Resultados()->Bloco(1)->Saida()->Texto(), "ANOVA feito\n");

  // Deleted only when confirmed.
  std::vector<QString> perguntas;
  bool confirmar = false;
  historico.ConfirmarExclusao = [&](const QString& descricao) {
    perguntas.push_back(descricao);
    return confirmar;
  };
  const QString apagada = lista->item(1, 0)->data(Qt::UserRole).toString();
  lista->selectRow(1);
  historico.BtnExcluir->click();
  ASSERT_EQ(perguntas.size(), 1u);
  EXPECT_EQ(lista->rowCount(), 3);
  EXPECT_TRUE(fs::exists((ParaQStringPasta() + apagada).toStdString()));
  confirmar = true;
  lista->selectRow(1);
  historico.BtnExcluir->click();
  EXPECT_EQ(lista->rowCount(), 2);
  EXPECT_FALSE(fs::exists((ParaQStringPasta() + apagada).toStdString()));

  // Through the menu: the same dialog, modal over the window.
  TResponderModal resposta([](QWidget* modal) {
    EXPECT_NE(qobject_cast<THistoricoResultados*>(modal), nullptr);
    static_cast<QDialog*>(modal)->reject();
  });
  janela->Historico1->trigger();
  EXPECT_TRUE(resposta.respondida);
}
