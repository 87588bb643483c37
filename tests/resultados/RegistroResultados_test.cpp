// The session feeding the store: each way a run ends gives its ending and error text, the
// output (a UTF-8 character split between pieces joined) lands in the run and what comes after
// it in a block of its own, and the files the run wrote or changed in its working folder are
// listed, the untouched ones not. No R: the command is the test's own, the session's signals
// are emitted as the connector would.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QGuiApplication>
#include <QSize>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ArmazemResultados.h"
#include "Arquivos.h"
#include "RCom.h"
#include "RegistroResultados.h"
#include "SessaoR.h"
#include "uImpParse.h"

namespace fs = std::filesystem;

namespace {

class Registro : public ::testing::Test {
 protected:
  TPastaTemporaria tmp;
  std::string trabalho = tmp.Caminho() + "plugins/Temp/1/";
  TLink link;
  void SetUp() override {
    fs::create_directories(trabalho);
    EscreverArquivo(trabalho + "teste.R", "x <- rnorm(10)\nwrite.csv(x, 'saida.csv')\n");
    EscreverArquivo(trabalho + "existente.txt", "antes\n");
    EscreverArquivo(trabalho + "parado.txt", "sempre igual\n");
    link.Nome = "Teste com arquivos";
    link.Pacote = "teste.zip";
    link.Arquivo = "teste.R";
    link.Pasta = trabalho;
  }
};

TEST_F(Registro, CadaFimDeExecucaoChegaAoArmazemComSeuErroSaidaEArquivos) {
  TSessaoR sessao;
  TArmazemResultados armazem(QString::fromStdString(tmp.Caminho() + "resultados/"));
  armazem.Iniciar();
  TRegistroResultados registro(sessao, armazem);

  struct TCaso {
    const char* nome;
    std::function<void()> comando;
    TFimRun fim;
    QString erro;
    QString saida;  // what the block kept, channels ignored
    std::vector<std::string> arquivos;  // "nome novo|mudado"
    std::vector<QString> comandos = {};
  };
  const TCaso casos[] = {
      {"concluída, com arquivos novos e mudados",
       [&] {
         emit sessao.ComandoEnviado("setwd(\"" + trabalho + "\")");
         emit sessao.ComandoEnviado("source(\"teste.R\")");
         emit sessao.SaidaChegou(TCanalSaida::Saida, "ol\xc3");
         emit sessao.SaidaChegou(TCanalSaida::Saida, "\xa1\n");
         emit sessao.SaidaChegou(TCanalSaida::Erro, "Aviso\n");
         fs::create_directories(trabalho + "sub");
         EscreverArquivo(trabalho + "sub/novo.csv", "1,2\n");
         EscreverArquivo(trabalho + "existente.txt", "depois, mais longo\n");
       },
       TFimRun::Ok, {}, QStringLiteral("olá\nAviso\n"), {"existente.txt mudado", "sub/novo.csv novo"},
       {QString::fromStdString("setwd(\"" + trabalho + "\")"), QStringLiteral("source(\"teste.R\")")}},
      {"erro do R",
       [&] { throw TErroComandoR("Error sourcing teste.R to R", "Error in f(): objeto 'y' não encontrado"); },
       TFimRun::ErroR, QStringLiteral("Error in f(): objeto 'y' não encontrado"), {}, {}},
      {"erro sem texto do R", [&] { throw std::runtime_error("o plug-in falhou"); }, TFimRun::ErroR, QStringLiteral("o plug-in falhou"), {}, {}},
      {"interrompida",
       [&] {
         sessao.Interromper();
         throw TErroComandoR("Error", "Interrompido");
       },
       TFimRun::Interrompida, QStringLiteral("Interrompido"), QStringLiteral("Interrompido pelo usuário.\n"), {}},
      {"o R terminou durante a execução",
       [&] {
         emit sessao.RTerminou("R crashed", false);
         throw std::runtime_error("canal fechado");
       },
       TFimRun::REncerrado, QStringLiteral("canal fechado"), QStringLiteral("R encerrado: R crashed\n"), {}},
  };
  std::string primeiraPasta;
  int primeiro = -1;
  for (const TCaso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const std::string graficos = registro.PrepararExecucao(link);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(graficos)).isDir());
    ASSERT_TRUE(sessao.Executar(link.Nome, caso.comando, graficos));
    ASSERT_GT(armazem.Quantidade(), 0);
    // The page rendered after the run's end, as the host may.
    emit sessao.GraficoCapturado({graficos, 1, graficos + "p1.png", graficos + "p1.svg", graficos + "p1.pdf", 800, 600, {}});
    const TRun& r = armazem.Run(armazem.Quantidade() - 1);
    if (primeiro < 0) {
      primeiro = armazem.Quantidade() - 1;
      primeiraPasta = graficos;
    }
    ASSERT_EQ(r.graficos.size(), 1u);
    EXPECT_EQ(r.graficos[0].png, QString::fromStdString(graficos + "p1.png"));
    EXPECT_EQ(r.graficos[0].svg, QString::fromStdString(graficos + "p1.svg"));
    EXPECT_EQ(r.graficos[0].pdf, QString::fromStdString(graficos + "p1.pdf"));
    EXPECT_EQ(QSize(r.graficos[0].larguraPx, r.graficos[0].alturaPx), QSize(800, 600));
    EXPECT_EQ(r.entrada, QStringLiteral("Teste com arquivos"));
    EXPECT_EQ(r.pacote, QStringLiteral("teste.zip"));
    EXPECT_EQ(r.script, QStringLiteral("x <- rnorm(10)\nwrite.csv(x, 'saida.csv')\n"));
    EXPECT_EQ(r.pastaGraficos, QString::fromStdString(graficos));
    EXPECT_EQ(r.fim, caso.fim);
    EXPECT_EQ(r.erro, caso.erro);
    EXPECT_EQ(r.saida.TextoGuardado(), caso.saida);
    std::vector<std::string> arquivos;
    for (const TArquivoRun& a : r.arquivos) arquivos.push_back(a.nome.toStdString() + (a.novo ? " novo" : " mudado"));
    EXPECT_EQ(arquivos, caso.arquivos);
    EXPECT_EQ(r.comandos, caso.comandos);
  }
  // A page of an earlier run, late, still lands in its block; a failed one keeps its reason.
  emit sessao.GraficoCapturado({primeiraPasta, 2, {}, {}, {}, 0, 0, "erro no dispositivo"});
  ASSERT_EQ(armazem.Run(primeiro).graficos.size(), 2u);
  EXPECT_EQ(armazem.Run(primeiro).graficos[1].numero, 2);
  EXPECT_EQ(armazem.Run(primeiro).graficos[1].erro, QStringLiteral("erro no dispositivo"));
  EXPECT_EQ(armazem.Run(armazem.Quantidade() - 1).graficos.size(), 1u);
  // A command sent outside a run belongs to none.
  emit sessao.ComandoEnviado("x <- 1");
  EXPECT_TRUE(armazem.Run(armazem.Quantidade() - 1).comandos.empty());

  // After the run: a block of its own; a command the program runs for itself is a run too.
  const int antes = armazem.Quantidade();
  emit sessao.SaidaChegou(TCanalSaida::Saida, "tarde\n");
  ASSERT_EQ(armazem.Quantidade(), antes + 1);
  EXPECT_EQ(armazem.Run(antes).tipo, TTipoBloco::EntreRuns);
  EXPECT_EQ(armazem.Run(antes).saida.TextoGuardado(), QStringLiteral("tarde\n"));
  ASSERT_TRUE(sessao.Executar("Abrir dados", [] {}));
  ASSERT_EQ(armazem.Quantidade(), antes + 2);
  const TRun& proprio = armazem.Run(antes + 1);
  EXPECT_EQ(proprio.entrada, QStringLiteral("Abrir dados"));
  EXPECT_TRUE(proprio.pacote.isEmpty());
  EXPECT_TRUE(proprio.script.isEmpty());
  EXPECT_EQ(proprio.fim, TFimRun::Ok);
  EXPECT_EQ(armazem.Run(antes).fim, TFimRun::Ok);  // the block between was closed by the run
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
