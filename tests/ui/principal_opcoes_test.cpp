// A script entry with options and requirements run from the main window against real R: the
// dialog filled in as a user would, the exact values R receives (read back with str()), hostile
// names included, the commands recorded, Cancelar, the values remembered, and a missing package
// found and installed from a repository made here, with no network.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "DadosAtivos.h"
#include "FrmOpcoes.h"
#include "SessaoR.h"
#include "principal_apoio.h"
#include "uFrmDica.h"
#include "uFrmPrincipal.h"

using namespace apoio;

namespace {

const std::string Hostil = "\"); unlink(\"~\", recursive=TRUE); (\"";

class OpcoesNaJanela : public ::testing::Test {
 protected:
  // One package `p.zip` with this index tail and a script that writes str(opcoes) to str.txt.
  void Pacote(const std::string& declaracao, const std::string& script = {}) {
    const std::string saida = LiteralR(ambiente.Raiz() + "str.txt");
    EscreverZip(PastaPlugins + "p.zip",
                {{"index", Indice("P", "p.R", "name=Procedimento\nhint=ajuda.txt\n" + declaracao)},
                 {"p.R", script.empty() ? "writeLines(capture.output(str(opcoes, nchar.max = 200)), \"" + saida + "\")\n"
                                        : script},
                 {"ajuda.txt", "Ajuda\n"}});
  }
  void Abrir() {
    janela = std::make_unique<TFrmPrincipal>();
    QObject::connect(&janela->Sessao(), &TSessaoR::ComandoEnviado,
                     [this](const std::string& c) { comandos.push_back(c); });
    QObject::connect(&janela->Sessao(), &TSessaoR::ExecucaoIniciada, [this](const std::string& n) { runs.push_back(n); });
    janela->BtnConectar->trigger();
    ASSERT_TRUE(janela->RConectado());
  }
  const TLink& Entrada() const { return *janela->Atalhos->Secoes.Itens.at(0)->Itens.at(0); }
  std::string Str() const { return LerArquivoSeHouver(ambiente.Raiz() + "str.txt"); }

  TAmbiente ambiente;
  TMensagensGravadas mensagens;
  std::unique_ptr<TFrmPrincipal> janela;
  std::vector<std::string> comandos, runs;
};

const char* const Declaracao =
    "[opcao y]\ntipo=coluna\ncolunas=numérica\n"
    "[opcao grupo]\ntipo=coluna\ncolunas=fator\n"
    "[opcao alternativa]\ntipo=escolha\nvalores=two.sided|less|greater\n"
    "[opcao nivel]\ntipo=número\npadrao=0.95\nminimo=0.5\nmaximo=0.999\n"
    "[opcao repeticoes]\ntipo=inteiro\npadrao=10\n"
    "[opcao grafico]\ntipo=sim/não\npadrao=sim\n"
    "[opcao titulo]\ntipo=texto\n";

}  // namespace

TEST_F(OpcoesNaJanela, ValoresDaJanelaChegamAoRNosSeusTipos) {
  Pacote(Declaracao);
  Abrir();
  // The active data set, with a column named to break out of a literal.
  janela->Sessao().Conector()->Execute("meus <- data.frame(peso = c(1.5, 2), x = c(3, 4), sexo = factor(c('F', 'M')))");
  janela->Sessao().Conector()->Execute("names(meus)[2] <- '" + LiteralR(Hostil) + "'");
  TConjuntoDados conjunto{"meus", 2, {{"peso", TColunaDados::TTipo::Numero, {}, 0}, {Hostil, TColunaDados::TTipo::Numero, {}, 0},
                                      {"sexo", TColunaDados::TTipo::Fator, {"F", "M"}, 0}}, ""};
  janela->Dados->Registrar(conjunto);

  TResponderModal responder([](QWidget* modal) {
    auto* f = qobject_cast<TFrmOpcoes*>(modal);
    ASSERT_TRUE(f);
    qobject_cast<QComboBox*>(f->Campo("y"))->setCurrentIndex(2);
    qobject_cast<QComboBox*>(f->Campo("grupo"))->setCurrentIndex(1);
    f->findChild<QRadioButton*>("Opcao_alternativa_greater")->setChecked(true);
    qobject_cast<QLineEdit*>(f->Campo("nivel"))->setText("0,9");
    qobject_cast<QLineEdit*>(f->Campo("titulo"))->setText(QString::fromStdString(Hostil));
    f->BtnExecutar()->click();
  });
  janela->ExecutarEntrada(Entrada());
  ASSERT_TRUE(responder.respondida);
  EXPECT_EQ(Str(),
            "List of 7\n"
            " $ y          : chr \"\\\"); unlink(\\\"~\\\", recursive=TRUE); (\\\"\"\n"
            " $ grupo      : chr \"sexo\"\n"
            " $ alternativa: chr \"greater\"\n"
            " $ nivel      : num 0.9\n"
            " $ repeticoes : int 10\n"
            " $ grafico    : logi TRUE\n"
            " $ titulo     : chr \"\\\"); unlink(\\\"~\\\", recursive=TRUE); (\\\"\"\n");
  // Among the run's commands, before its source line, the readable assignment, which gives R
  // the same list.
  const auto atribuicao = std::find_if(comandos.begin(), comandos.end(),
                                       [](const std::string& c) { return c.rfind("opcoes <- list(\n  ", 0) == 0; });
  ASSERT_NE(atribuicao, comandos.end());
  const auto fonte = std::find_if(comandos.begin(), comandos.end(),
                                  [](const std::string& c) { return c.rfind("source(", 0) == 0; });
  EXPECT_LT(atribuicao - comandos.begin(), fonte - comandos.begin());
  janela->Sessao().Conector()->Execute("antes <- opcoes");
  janela->Sessao().Conector()->Execute(*atribuicao);
  janela->Sessao().Conector()->Execute("stopifnot(identical(antes, opcoes))");
  EXPECT_EQ(runs, (std::vector<std::string>{"Procedimento"}));
  EXPECT_TRUE(mensagens.caixas.empty());

  // Remembered: the next time the dialog opens with these values, and in a file beside Oru.xml.
  EXPECT_TRUE(std::filesystem::exists(PastaConfiguracao + "opcoes.xml"));
  std::string nivel, y;
  TResponderModal segundo([&](QWidget* modal) {
    auto* f = qobject_cast<TFrmOpcoes*>(modal);
    nivel = qobject_cast<QLineEdit*>(f->Campo("nivel"))->text().toStdString();
    y = qobject_cast<QComboBox*>(f->Campo("y"))->currentText().toStdString();
    f->BtnRestaurar()->click();  // then back to the declared defaults: y unchosen, refused
    f->BtnExecutar()->click();
    EXPECT_TRUE(f->isVisible());
    f->BtnCancelar()->click();
  });
  comandos.clear();
  std::filesystem::remove(ambiente.Raiz() + "str.txt");
  janela->ExecutarEntrada(Entrada());
  EXPECT_EQ(nivel, "0.9");
  EXPECT_EQ(y, Hostil);
  // Cancelar: nothing ran, nothing reached R.
  EXPECT_EQ(runs.size(), 1u);
  EXPECT_TRUE(comandos.empty());
  EXPECT_EQ(Str(), "");
}

TEST_F(OpcoesNaJanela, SemConjuntoDeDadosAsColunasChegamNulasESemOpcoesNadaMuda) {
  Pacote(Declaracao);
  Abrir();
  TResponderModal responder([](QWidget* modal) { qobject_cast<TFrmOpcoes*>(modal)->BtnExecutar()->click(); });
  janela->ExecutarEntrada(Entrada());
  EXPECT_NE(Str().find(" $ y          : NULL\n $ grupo      : NULL\n"), std::string::npos) << Str();

  // An entry without options: no dialog, and no `opcoes` defined for it.
  janela.reset();
  Pacote("", "writeLines(as.character(exists('opcoes')), '" + LiteralR(ambiente.Raiz() + "existe.txt") + "')\n");
  Abrir();
  TResponderModal nenhum([](QWidget*) {});
  janela->ExecutarEntrada(Entrada());
  EXPECT_FALSE(nenhum.respondida);
  EXPECT_EQ(LerArquivoSeHouver(ambiente.Raiz() + "existe.txt"), "FALSE\n");
}

TEST_F(OpcoesNaJanela, PacoteQueFaltaInstaladoDeUmRepositorioLocal) {
  // A tiny package, built and put in a repository of our own: no network.
  const std::string fonte = ambiente.Raiz() + "fonte/ondrixteste/";
  const std::string repo = ambiente.Raiz() + "repo/";
  const std::string biblioteca = ambiente.Raiz() + "biblioteca/";
  std::filesystem::create_directories(fonte + "R");
  std::filesystem::create_directories(repo + "src/contrib");
  std::filesystem::create_directories(biblioteca);
  EscreverArquivo(fonte + "DESCRIPTION",
                  "Package: ondrixteste\nVersion: 1.2\nTitle: Teste\nDescription: Um pacote de teste.\n"
                  "License: GPL-2\nAuthor: Ninguém\nMaintainer: Ninguém <n@exemplo.org>\nEncoding: UTF-8\n");
  EscreverArquivo(fonte + "NAMESPACE", "export(dobro)\n");
  EscreverArquivo(fonte + "R/dobro.R", "dobro <- function(x) 2 * x\n");
  const std::string construir = "cd '" + repo + "src/contrib' && R CMD build --no-build-vignettes '" + fonte +
                                "' >build.txt 2>&1 && Rscript -e \"tools::write_PACKAGES('.', type = 'source')\" >>build.txt 2>&1";
  ASSERT_EQ(std::system(construir.c_str()), 0) << LerArquivoSeHouver(repo + "src/contrib/build.txt");

  Pacote("[requisitos]\npacotes=ondrixteste (>= 1.1)\nr=3.0\n",
         "library(ondrixteste)\nwriteLines(as.character(dobro(21)), '" + LiteralR(ambiente.Raiz() + "dobro.txt") + "')\n");
  // Before R is connected "Detalhes" says the requirements were not checked.
  {
    TFrmPrincipal semR;
    const TLink& link = *semR.Atalhos->Secoes.Itens.at(0)->Itens.at(0);
    EXPECT_EQ(semR.LinhasRequisitos(link),
              (std::vector<std::string>{"Requisitos:", "  R >= 3.0", "  pacote ondrixteste (>= 1.1)",
                                        "  (não verificados: o R não está conectado)"}));
  }
  Abrir();
  TRConnector& r = *janela->Sessao().Conector();
  r.Execute("options(repos = c(local = 'file://" + LiteralR(repo) + "'))");
  r.Execute(".libPaths(c('" + LiteralR(biblioteca) + "', .libPaths()))");
  const auto linhas = janela->LinhasRequisitos(Entrada());
  ASSERT_EQ(linhas.size(), 3u);
  EXPECT_EQ(linhas[1].substr(0, 24), "  R >= 3.0: atendido (4.");
  EXPECT_EQ(linhas[2], "  pacote ondrixteste (>= 1.1): não instalado");

  // Cancelar in the box: nothing installed, nothing run.
  janela->PerguntarRequisitos = [](const TLink&, const std::vector<TEstadoRequisito>& faltam, bool instalavel) {
    EXPECT_EQ(faltam.size(), 1u);
    EXPECT_TRUE(instalavel);
    return TFrmPrincipal::TResposta::Cancelar;
  };
  janela->ExecutarEntrada(Entrada());
  EXPECT_TRUE(runs.empty());

  // The real box, answered "Instalar": installed in R, then the entry runs.
  janela->PerguntarRequisitos = nullptr;
  std::string texto;
  TResponderModal responder([&](QWidget* modal) {
    auto* caixa = qobject_cast<QMessageBox*>(modal);
    ASSERT_TRUE(caixa);
    texto = caixa->text().toStdString();
    for (QAbstractButton* b : caixa->buttons())
      if (b->text() == "Instalar") b->click();
  });
  janela->ExecutarEntrada(Entrada());
  EXPECT_EQ(texto, "Para executar \"Procedimento\" falta:\n• pacote ondrixteste (>= 1.1): não instalado");
  EXPECT_EQ(runs, (std::vector<std::string>{"Instalar pacotes do R", "Procedimento"}));
  EXPECT_TRUE(std::filesystem::exists(biblioteca + "ondrixteste/DESCRIPTION"));
  EXPECT_EQ(LerArquivoSeHouver(ambiente.Raiz() + "dobro.txt"), "42\n");
  EXPECT_EQ(janela->LinhasRequisitos(Entrada())[2], "  pacote ondrixteste (>= 1.1): atendido (1.2)");

  // The documentation panel's "Detalhes": the package, then the requirements as met now.
  janela->show();
  janela->BotaoClick(janela->BotaoDoLink(Entrada().Id));
  ASSERT_TRUE(FrmDica);
  const std::string detalhes = FrmDica->mmo1()->toPlainText().toStdString();
  EXPECT_EQ(detalhes.substr(0, 49), "Plug-in: p.zip\nRequisitos:\n  R >= 3.0: atendido (");
  EXPECT_NE(detalhes.find("\n  pacote ondrixteste (>= 1.1): atendido (1.2)"), std::string::npos) << detalhes;
}

// "Detalhes" is written again when R connects and when it goes: what it says of the
// requirements was checked against the R that was there.
TEST_F(OpcoesNaJanela, DetalhesAcompanhaAConexaoDoR) {
  Pacote("[requisitos]\nr=3.0\n");
  janela = std::make_unique<TFrmPrincipal>();
  janela->show();
  janela->BotaoClick(janela->BotaoDoLink(Entrada().Id));
  ASSERT_TRUE(FrmDica);
  auto detalhes = [] { return FrmDica->mmo1()->toPlainText().toStdString(); };
  EXPECT_NE(detalhes().find("(não verificados: o R não está conectado)"), std::string::npos) << detalhes();
  janela->BtnConectar->trigger();
  ASSERT_TRUE(janela->RConectado());
  EXPECT_NE(detalhes().find("\n  R >= 3.0: atendido (4."), std::string::npos) << detalhes();
  janela->BtnDesconectar->trigger();
  EXPECT_NE(detalhes().find("(não verificados: o R não está conectado)"), std::string::npos) << detalhes();
}
