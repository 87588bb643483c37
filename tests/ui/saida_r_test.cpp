// R's output in the results with real R: a script's text in order in its run's block with
// standard error in its own colour, output that arrives between commands in a block of its own,
// 50 MB printed by a script, a flood of bytes that are not UTF-8, and R's end shown in the status
// bar both during a command and while idle.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include "BlocoResultado.h"
#include "Run.h"
#include "VistaResultados.h"
#include "execucao_apoio.h"
#include "VersaoR.h"
#include "principal_apoio.h"
#include "uFrmPrincipal.h"

using namespace apoio;

namespace {
// The colour of the text at the first occurrence of `texto`; invalid for the default colour.
QColor CorDe(QTextDocument* doc, const QString& texto) {
  const int pos = doc->toPlainText().indexOf(texto);
  if (pos < 0) return QColor(Qt::transparent);
  const QTextBlock bloco = doc->findBlock(pos);
  for (auto it = bloco.begin(); !it.atEnd(); ++it) {
    const QTextFragment f = it.fragment();
    if (f.position() <= pos && pos < f.position() + f.length()) {
      const QTextCharFormat fmt = f.charFormat();
      return fmt.hasProperty(QTextFormat::ForegroundBrush) ? fmt.foreground().color() : QColor();
    }
  }
  return QColor(Qt::transparent);
}
}  // namespace

class SaidaDoR : public ::testing::Test {
 protected:
  void SetUp() override {
    ambiente.Adicionar({"a.zip", "Testes", "Imprime",
                        "cat('primeira linha\\n')\n"
                        "message('isto vai para o stderr')\n"
                        "print(data.frame(grupo = c('a', 'b'), media = c(1.5, 2.25)))\n"
                        "cat('média ≥ 2\\n')\n"
                        "warning('cuidado')\n"
                        "cat('última linha\\n')\n"});
    ambiente.Adicionar({"b.zip", "Testes", "Muito",
                        "linha <- strrep('x', 993)\n"
                        "for (i in 1:50000) cat(sprintf('%06d', i), linha, '\\n', sep = '')\n"});
    ambiente.Adicionar({"c.zip", "Testes", "Falha", "tools::pskill(Sys.getpid(), 11)\nSys.sleep(5)\n"});
    ambiente.Adicionar({"d.zip", "Testes", "Escreve", "writeLines('ok', 'ok.txt')\ncat('escrito\\n')\n"});
    ambiente.Adicionar({"f.zip", "Testes", "Desenha",
                        "plot(1:10, main = 'primeiro')\nhist(c(1, 2, 2, 3, 3, 3))\nwrite.csv(data.frame(a = 1), 'tabela.csv')\n"});
    // About 8 MB of bytes that are not UTF-8 on standard error: a lone lead byte, bytes that never
    // occur, a sequence cut short by a line break.
    ambiente.Adicionar({"e.zip", "Testes", "Lixo",
                        "lixo <- rawToChar(as.raw(rep(c(0xC3, 0x28, 0xFF, 0xFE, 0xE2, 0x82, 0x0A), 1000)))\n"
                        "for (i in 1:1200) cat(lixo, file = stderr())\n"
                        "cat('depois do lixo\\n')\n"});
    janela = std::make_unique<TFrmPrincipal>();
    janela->show();
    QApplication::processEvents();
    Conectar();
  }
  void Conectar() {
    janela->BtnConectar->trigger();
    ASSERT_EQ(Status(), TextoConectadoComR());
  }
  std::string Status() const { return janela->PainelStatus->text().toStdString(); }
  std::string Texto() const { return janela->Resultados()->Texto().toStdString(); }
  // The output of the last block.
  TSaidaBloco* Saida() const {
    TBlocoResultado* b = janela->Resultados()->Ultimo();
    return b ? b->Saida() : nullptr;
  }
  const TLink& Link(int id) const { return *janela->ProcurarLink(id); }

  TAmbiente ambiente;
  std::unique_ptr<TFrmPrincipal> janela;
};

TEST_F(SaidaDoR, ScriptMostraSeuTextoEmOrdemComOStderrDestacado) {
  EXPECT_TRUE(janela->Resultados()->isHidden());
  janela->ExecutarEntrada(Link(1));
  QApplication::processEvents();

  EXPECT_TRUE(janela->Resultados()->isVisible());
  const std::string texto = Texto();
  const std::vector<std::string> emOrdem = {"=== Imprime — ",   "primeira linha\n", "isto vai para o stderr\n",
                                            "  grupo media\n",  "1     a  1.50\n",  "2     b  2.25\n",
                                            "média ≥ 2\n",      "última linha\n",   "cuidado"};
  size_t pos = 0;
  for (const auto& trecho : emOrdem) {
    SCOPED_TRACE(trecho);
    const size_t achado = texto.find(trecho, pos);
    ASSERT_NE(achado, std::string::npos) << texto;
    pos = achado + trecho.size();
  }
  ASSERT_EQ(janela->Resultados()->Blocos(), 1);
  QTextDocument* doc = Saida()->document();
  const QColor erro = TSaidaBloco::CorErro();
  EXPECT_EQ(CorDe(doc, QStringLiteral("isto vai para o stderr")), erro);
  EXPECT_EQ(CorDe(doc, QStringLiteral("cuidado")), erro);  // the warning R deferred
  EXPECT_FALSE(CorDe(doc, QStringLiteral("primeira linha")).isValid());
  EXPECT_FALSE(CorDe(doc, QStringLiteral("2     b  2.25")).isValid());

  // A second run adds below, in a block of its own; the first keeps its text.
  janela->ExecutarEntrada(Link(4));
  const std::string depois = Texto();
  EXPECT_EQ(janela->Resultados()->Blocos(), 2);
  EXPECT_TRUE(depois.starts_with(texto)) << depois;
  EXPECT_NE(depois.find("=== Escreve — ", texto.size()), std::string::npos);
  EXPECT_TRUE(depois.ends_with("escrito\n")) << depois;
  EXPECT_EQ(Saida()->Texto(), "escrito\n");
}

TEST_F(SaidaDoR, SaidaEntreComandosChegaSemEsperarOProximo) {
  ConectorR->Execute("system('(sleep 0.3; echo tarde; echo erro tarde >&2) &')");
  ASSERT_TRUE(EsperarAte([&] { return Texto().find("erro tarde") != std::string::npos; }, 10000)) << Texto();
  EXPECT_NE(Texto().find("tarde\n"), std::string::npos);
  EXPECT_TRUE(janela->Resultados()->isVisible());
  ASSERT_TRUE(janela->Resultados()->Ultimo()->EntreExecucoes());  // between runs: a block of its own
  EXPECT_EQ(CorDe(Saida()->document(), QStringLiteral("erro tarde")), TSaidaBloco::CorErro());
  EXPECT_EQ(Status(), TextoConectadoComR());
}

TEST_F(SaidaDoR, CinquentaMegabytesFicamLimitadosEAJanelaResponde) {
  int voltas = 0;
  bool textoDuranteOComando = false;
  QTimer relogio;  // runs only if the window's event loop keeps turning during the command
  relogio.setInterval(100);
  QObject::connect(&relogio, &QTimer::timeout, [&] {
    ++voltas;
    textoDuranteOComando = textoDuranteOComando || (Saida() && !Saida()->document()->isEmpty());
  });
  relogio.start();
  janela->ExecutarEntrada(Link(2));
  relogio.stop();

  EXPECT_GT(voltas, 0);
  EXPECT_TRUE(textoDuranteOComando);
  const std::string texto = Saida()->Texto().toStdString();
  const std::string marca = Saida()->Marca().toStdString();
  ASSERT_FALSE(marca.empty());
  const size_t onde = texto.find(marca);
  ASSERT_NE(onde, std::string::npos);
  // The head: the first lines as printed; the tail: at least the last MiB, ending with the last line.
  EXPECT_TRUE(texto.starts_with("000001" + std::string(993, 'x') + "\n000002")) << texto.substr(0, 40);
  EXPECT_LE(onde, static_cast<size_t>(TSaidaRun::LimiteCabecaPadrao) + 1);
  const std::string cauda = texto.substr(onde + marca.size() + 1);
  EXPECT_GE(QString::fromStdString(cauda).size(), TSaidaRun::LimiteCaudaPadrao);
  EXPECT_LE(QString::fromStdString(cauda).size(), TSaidaRun::LimiteCaudaPadrao + 1000);
  EXPECT_TRUE(cauda.ends_with("050000" + std::string(993, 'x') + "\n"));
  // Whole lines after the first one cut: each starts with its number.
  const size_t linha = cauda.find('\n') + 1;
  EXPECT_TRUE((cauda.size() - linha) % 1000 == 0 &&
              cauda.substr(linha, 6).find_first_not_of("0123456789") == std::string::npos)
      << cauda.substr(0, 40);
  EXPECT_GT(Saida()->Descartados(), 40'000'000);
  EXPECT_EQ(janela->Resultados()->Ultimo()->Situacao()->text(), DescricaoFim(TFimRun::Ok));

  // The panel and R go on as before.
  janela->Resultados()->BtnLimpar->click();
  janela->ExecutarEntrada(Link(4));
  EXPECT_NE(Texto().find("escrito\n"), std::string::npos);
  EXPECT_TRUE(Saida()->Marca().isEmpty());
}

TEST_F(SaidaDoR, BytesQueNaoSaoUtf8ViramCaracteresDeSubstituicaoDentroDoLimite) {
  int voltas = 0;
  QTimer relogio;  // runs only if the window's event loop keeps turning during the command
  relogio.setInterval(100);
  QObject::connect(&relogio, &QTimer::timeout, [&] { ++voltas; });
  relogio.start();
  janela->ExecutarEntrada(Link(5));
  relogio.stop();

  EXPECT_GT(voltas, 0);
  QString texto = Saida()->Texto();
  EXPECT_LE(texto.size(), TSaidaRun::LimiteCabecaPadrao + TSaidaRun::LimiteCaudaPadrao + 1000);
  EXPECT_GT(Saida()->Descartados(), 0);
  EXPECT_TRUE(texto.endsWith(QStringLiteral("depois do lixo\n")));
  // Each byte that cannot be decoded is one U+FFFD; the ASCII between them survives. Every line
  // is that pattern but the two cut where text was dropped, the drop line and the last one.
  const QString linha = QStringLiteral("\uFFFD(\uFFFD\uFFFD\uFFFD\uFFFD");
  EXPECT_TRUE(texto.contains(linha + u'\n' + linha + u'\n'));
  int outras = 0, iguais = 0;
  for (const QString& l : texto.split(u'\n', Qt::SkipEmptyParts)) (l == linha ? iguais : outras) += 1;
  EXPECT_GT(iguais, 1000);
  EXPECT_LE(outras, 4);
  janela->Resultados()->BtnLimpar->click();
  janela->ExecutarEntrada(Link(4));
  EXPECT_NE(Texto().find("escrito\n"), std::string::npos);
}

// Through the window: the run's plot folder goes to the session, the pages the host captured
// come back into the run's block, in order, and the file it wrote is listed.
TEST_F(SaidaDoR, GraficosEArquivosDeUmaExecucaoNoSeuBloco) {
  janela->GraficosSomenteResultados1->trigger();
  const TLink* desenha = nullptr;
  for (int id = 1; id <= 6 && !desenha; ++id)
    if (const TLink* l = janela->ProcurarLink(id); l && l->Nome == "Desenha") desenha = l;
  ASSERT_NE(desenha, nullptr);
  janela->ExecutarEntrada(*desenha);
  TBlocoResultado* bloco = janela->Resultados()->Ultimo();
  ASSERT_NE(bloco, nullptr);
  EXPECT_EQ(bloco->Titulo()->text(), "Desenha");
  ASSERT_TRUE(EsperarAte([&] { return bloco->Graficos().size() >= 2; }, 20000)) << bloco->Graficos().size();
  QApplication::processEvents();
  EXPECT_EQ(bloco->Graficos().size(), 2u);
  for (TGraficoResultado* g : bloco->Graficos()) {
    SCOPED_TRACE(g->Png().toStdString());
    EXPECT_FALSE(g->Imagem().isNull());
    EXPECT_TRUE(g->Png().startsWith(QString::fromStdString(PastaResultados)));
  }
  const auto arquivos = bloco->Arquivos()->findChildren<QLabel*>(QStringLiteral("NomeArquivo"));
  ASSERT_EQ(arquivos.size(), 1);
  EXPECT_EQ(arquivos[0]->text(), "tabela.csv");
  EXPECT_TRUE(janela->Resultados()->isVisible());
}

TEST_F(SaidaDoR, FimDoRApareceNaBarraDeStatus) {
  struct Caso {
    const char* nome;
    std::function<void()> derrubar;
  };
  const Caso casos[] = {
      {"durante um comando",
       [&] { EXPECT_THROW(janela->ExecutarEntrada(Link(3)), std::runtime_error); }},  // the error box's
      {"ocioso",
       [&] {
         ConectorR->Execute("system(sprintf('(sleep 0.3; kill -SEGV %d) &', Sys.getpid()))");
         EXPECT_EQ(Status(), TextoConectadoComR());
       }},
      {"terminado de fora, ocioso", [&] { ConectorR->Execute("system(sprintf('(sleep 0.3; kill -TERM %d) &', Sys.getpid()))"); }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    caso.derrubar();
    ASSERT_TRUE(EsperarAte([&] { return Status().starts_with("R encerrado: "); }, 15000)) << Status();
    EXPECT_TRUE(Status().starts_with("R encerrado: R ended (")) << Status();
    EXPECT_NE(Texto().find(Status()), std::string::npos);  // noted in the panel too
    EXPECT_EQ(ConectorR->GetErrorCode(), ErroRTerminado);
    Conectar();
    const TLink& escreve = Link(4);
    fs::remove(escreve.Pasta + "ok.txt");
    janela->ExecutarEntrada(escreve);
    EXPECT_EQ(LerArquivoSeHouver(escreve.Pasta + "ok.txt"), "ok\n");
  }
}
