// The session feeding the store: each way a run ends gives its ending and error text, the
// output (a UTF-8 character split between pieces joined) lands in the run and what comes after
// it in a block of its own, and the files the run wrote or changed in its working folder are
// listed, the untouched ones not. No R: the command is the test's own, the session's signals
// are emitted as the connector would.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QGuiApplication>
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
  };
  const TCaso casos[] = {
      {"concluída, com arquivos novos e mudados",
       [&] {
         emit sessao.SaidaChegou(TCanalSaida::Saida, "ol\xc3");
         emit sessao.SaidaChegou(TCanalSaida::Saida, "\xa1\n");
         emit sessao.SaidaChegou(TCanalSaida::Erro, "Aviso\n");
         fs::create_directories(trabalho + "sub");
         EscreverArquivo(trabalho + "sub/novo.csv", "1,2\n");
         EscreverArquivo(trabalho + "existente.txt", "depois, mais longo\n");
       },
       TFimRun::Ok, {}, QStringLiteral("olá\nAviso\n"), {"existente.txt mudado", "sub/novo.csv novo"}},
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
  for (const TCaso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const std::string graficos = registro.PrepararExecucao(link);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(graficos)).isDir());
    ASSERT_TRUE(sessao.Executar(link.Nome, caso.comando));
    ASSERT_GT(armazem.Quantidade(), 0);
    const TRun& r = armazem.Run(armazem.Quantidade() - 1);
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
  }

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
