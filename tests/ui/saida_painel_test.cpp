// The "Saída do R" panel on its own and in the main window: streams told apart by colour, run
// lines, text split anywhere, updates coalesced, the cap and its notice, clear, save, and the
// panel's visibility and height in the window.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

#include "SaidaR.h"
#include "principal_apoio.h"
#include "uFrmPrincipal.h"

using namespace apoio;

namespace {
// The document as runs of text with their colour (invalid: the default text colour).
struct TTrecho {
  std::string texto;
  QColor cor;
  bool negrito;
};
std::vector<TTrecho> Trechos(QTextDocument* doc) {
  std::vector<TTrecho> trechos;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      const QTextCharFormat fmt = f.charFormat();
      const QColor cor = fmt.hasProperty(QTextFormat::ForegroundBrush) ? fmt.foreground().color() : QColor();
      const bool negrito = fmt.fontWeight() >= QFont::Bold;
      if (!trechos.empty() && trechos.back().cor == cor && trechos.back().negrito == negrito)
        trechos.back().texto += f.text().toStdString();
      else
        trechos.push_back({f.text().toStdString(), cor, negrito});
    }
    if (b.next().isValid()) trechos.back().texto += "\n";
  }
  return trechos;
}

std::string Texto(TSaidaR& s) { return s.Texto().toStdString(); }
}  // namespace

TEST(SaidaR, SaidaEErroNaOrdemComCoresDistintasECabecalho) {
  TSaidaR saida;
  saida.IniciarExecucao("Teste t", QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
  saida.Acrescentar(TCanalSaida::Saida, "linha 1\n");
  saida.Acrescentar(TCanalSaida::Erro, "Warning message:\n");
  saida.Acrescentar(TCanalSaida::Saida, "linha 2 sem fim");
  saida.IniciarExecucao("Outra", QDateTime(QDate(2024, 3, 5), QTime(14, 8, 0)));  // starts its own line
  saida.Acrescentar(TCanalSaida::Erro, "Error in f(): falhou\n");
  saida.Anotar(QStringLiteral("Interrompido pelo usuário."));

  EXPECT_EQ(Texto(saida),
            "=== Teste t — 14:07:09 ===\nlinha 1\nWarning message:\nlinha 2 sem fim\n=== Outra — 14:08:00 ===\n"
            "Error in f(): falhou\nInterrompido pelo usuário.\n");
  const auto trechos = Trechos(saida.mmSaida->document());
  auto trecho = [&](const std::string& texto) -> const TTrecho* {
    for (const auto& t : trechos)
      if (t.texto.find(texto) != std::string::npos) return &t;
    return nullptr;
  };
  ASSERT_NE(trecho("Warning message:"), nullptr);
  EXPECT_EQ(trecho("Warning message:")->cor, saida.CorErro());
  EXPECT_EQ(trecho("Error in f()")->cor, saida.CorErro());
  EXPECT_FALSE(trecho("linha 1")->cor.isValid());  // standard output in the plain text colour
  EXPECT_FALSE(trecho("linha 2 sem fim")->cor.isValid());
  EXPECT_TRUE(trecho("=== Teste t")->negrito);
  EXPECT_NE(trecho("=== Teste t")->cor, saida.CorErro());
  EXPECT_NE(saida.CorErro(), saida.mmSaida->palette().color(QPalette::Text));
}

TEST(SaidaR, CaractereDivididoEntrePedacosChegaInteiro) {
  TSaidaR saida;
  const std::string texto = "média ≥ ção\n";  // 2- and 3-byte characters
  for (size_t corte = 1; corte < texto.size(); ++corte) {
    SCOPED_TRACE(corte);
    saida.Limpar();
    saida.Acrescentar(TCanalSaida::Saida, std::string_view(texto).substr(0, corte));
    saida.Acrescentar(TCanalSaida::Saida, std::string_view(texto).substr(corte));
    EXPECT_EQ(Texto(saida), texto);
  }
  // Each stream keeps its own half-character.
  saida.Limpar();
  saida.Acrescentar(TCanalSaida::Saida, "\xc3");
  saida.Acrescentar(TCanalSaida::Erro, "\xe2\x89");
  saida.Acrescentar(TCanalSaida::Saida, "\xa9\n");
  saida.Acrescentar(TCanalSaida::Erro, "\xa5\n");
  EXPECT_EQ(Texto(saida), "é\n≥\n");
}

TEST(SaidaR, MuitasEscritasSaoMostradasDeUmaVez) {
  TSaidaR saida;
  for (int i = 0; i < 5000; ++i) saida.Acrescentar(TCanalSaida::Saida, "x\n");
  // Nothing reached the widget yet: one update later takes it all.
  EXPECT_TRUE(saida.mmSaida->document()->isEmpty());
  QElapsedTimer relogio;
  relogio.start();
  while (saida.mmSaida->document()->isEmpty() && relogio.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(saida.mmSaida->document()->blockCount(), 5001);
}

TEST(SaidaR, LimiteGuardaOFimEAvisaDoDescarte) {
  struct Caso {
    const char* nome;
    std::vector<std::string> pedacos;
    bool descarregarEntre;  // shown piece by piece, or all waiting at once
  };
  std::vector<std::string> linhas, grande;
  for (int i = 0; i < 400; ++i) linhas.push_back("linha " + std::to_string(i) + "\n");
  grande.push_back(std::string(5000, 'a') + std::string(300, 'b'));  // one line, no newline
  const Caso casos[] = {
      {"linhas, mostradas aos poucos", linhas, true},
      {"linhas, todas de uma vez", linhas, false},
      {"uma linha enorme", grande, true},
      {"uma linha enorme de uma vez", grande, false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    TSaidaR saida;
    saida.DefinirLimite(1000);
    std::string tudo;
    for (const auto& p : caso.pedacos) {
      saida.Acrescentar(TCanalSaida::Saida, p);
      tudo += p;
      if (caso.descarregarEntre) saida.Descarregar();
    }
    const std::string guardado = Texto(saida);
    EXPECT_LE(guardado.size(), 1000u);
    EXPECT_GE(guardado.size(), 800u);
    EXPECT_TRUE(tudo.ends_with(guardado));  // the newest output, unchanged
    EXPECT_TRUE(saida.Descartou());
    EXPECT_FALSE(saida.lblDescartada->isHidden());
    EXPECT_NE(saida.lblDescartada->text().toStdString().find("descartada"), std::string::npos);
    if (caso.pedacos.size() > 1) {
      EXPECT_TRUE(guardado.starts_with("linha "));  // whole lines dropped
    }

    saida.BtnLimpar->click();
    EXPECT_EQ(Texto(saida), "");
    EXPECT_FALSE(saida.Descartou());
    EXPECT_TRUE(saida.lblDescartada->isHidden());
  }
}

TEST(SaidaR, SalvarGravaOTextoEFalhaComMensagem) {
  TAmbiente ambiente;
  TSaidaR saida;
  saida.IniciarExecucao("Teste", QDateTime(QDate(2024, 1, 1), QTime(9, 0, 0)));
  saida.Acrescentar(TCanalSaida::Saida, "t = 2.5, p = 0.03\n");
  saida.Acrescentar(TCanalSaida::Erro, "aviso é\n");
  const std::string esperado = "=== Teste — 09:00:00 ===\nt = 2.5, p = 0.03\naviso é\n";

  const std::string caminho = ambiente.Raiz() + "saida.txt";
  EscreverArquivo(caminho, "antigo, mais longo que o novo conteúdo ............................................");
  saida.Salvar(caminho);
  EXPECT_EQ(LerArquivoSeHouver(caminho), esperado);

  // A folder that does not exist: the error names the file; nothing is left behind.
  const std::string ruim = ambiente.Raiz() + "nao/existe/saida.txt";
  try {
    saida.Salvar(ruim);
    ADD_FAILURE() << "gravou";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Não foi possível gravar " + ruim, 0), 0u) << e.what();
  }
  // A folder in the file's place: refused, and the folder stays.
  fs::create_directories(ambiente.Raiz() + "pasta.txt");
  EXPECT_THROW(saida.Salvar(ambiente.Raiz() + "pasta.txt"), std::runtime_error);
  EXPECT_TRUE(fs::is_directory(ambiente.Raiz() + "pasta.txt"));

  // Through the button and its dialog.
  const std::string pelaCaixa = ambiente.Raiz() + "pela_caixa.txt";
  TResponderModal resposta([&](QWidget* modal) {
    auto* dialogo = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialogo, nullptr);
    // The name typed where a user types it.
    auto* nome = dialogo->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nome, nullptr);
    nome->setText(QString::fromStdString(pelaCaixa));
    static_cast<QDialog*>(dialogo)->accept();
  });
  saida.BtnSalvar->click();
  EXPECT_TRUE(resposta.respondida);
  EXPECT_EQ(LerArquivoSeHouver(pelaCaixa), esperado);

  // Cancelled: nothing written, nothing raised.
  TResponderModal cancelar([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
  fs::remove(pelaCaixa);
  saida.BtnSalvar->click();
  EXPECT_TRUE(cancelar.respondida);
  EXPECT_FALSE(fs::exists(pelaCaixa));
}

class SaidaNaJanela : public ::testing::Test {
 protected:
  void SetUp() override {
    ambiente.Adicionar({"a.zip", "Testes", "Teste t"});
    janela = std::make_unique<TFrmPrincipal>();
    janela->show();
    QApplication::processEvents();
  }

  TAmbiente ambiente;
  std::unique_ptr<TFrmPrincipal> janela;
};

TEST_F(SaidaNaJanela, OcultoAteHaverSaidaEAbaixoDaDocumentacao) {
  EXPECT_TRUE(janela->SaidaR->isHidden());
  janela->BotaoDoLink(1)->click();
  janela->SaidaR->IniciarExecucao("Teste t");  // a run's line alone does not open it
  QApplication::processEvents();
  EXPECT_TRUE(janela->SaidaR->isHidden());

  janela->SaidaR->Acrescentar(TCanalSaida::Saida, "oi\n");
  QApplication::processEvents();
  EXPECT_TRUE(janela->SaidaR->isVisible());
  EXPECT_EQ(janela->SaidaR->parentWidget(), janela->Splitter2);
  EXPECT_EQ(janela->Panel_Vazio->parentWidget(), janela->Splitter2);
  EXPECT_EQ(janela->Splitter2->orientation(), Qt::Vertical);
  EXPECT_LT(janela->Panel_Vazio->geometry().bottom(), janela->SaidaR->geometry().top());
  EXPECT_GT(janela->Panel_Vazio->height(), janela->SaidaR->height() / 2);

  // Hidden by the user, it comes back with the next output.
  janela->SaidaR->BtnOcultar->click();
  EXPECT_TRUE(janela->SaidaR->isHidden());
  janela->SaidaR->Acrescentar(TCanalSaida::Erro, "de novo\n");
  EXPECT_TRUE(janela->SaidaR->isVisible());
}

TEST_F(SaidaNaJanela, AlturaLembradaNoOru) {
  janela->resize(800, 500);
  janela->SaidaR->Acrescentar(TCanalSaida::Saida, "oi\n");
  QApplication::processEvents();
  const int total = janela->Splitter2->height();
  janela->Splitter2->setSizes({total - 150, 150});
  QApplication::processEvents();
  ASSERT_EQ(janela->SaidaR->height(), 150);
  janela->SaidaR->BtnOcultar->click();  // a hidden panel keeps its height too
  janela->close();
  janela.reset();
  EXPECT_NE(LerArquivoSeHouver(PastaAplicacao + "Oru.xml").find("<SaidaR.Altura>150</SaidaR.Altura>"), std::string::npos);

  TFrmPrincipal outra;
  outra.show();
  QApplication::processEvents();
  EXPECT_TRUE(outra.SaidaR->isHidden());
  outra.SaidaR->Acrescentar(TCanalSaida::Saida, "oi\n");
  QApplication::processEvents();
  EXPECT_EQ(outra.SaidaR->height(), 150);
}

TEST_F(SaidaNaJanela, AlturaAbsurdaNoOruDaAlturaPadrao) {
  janela.reset();
  for (const char* valor : {"5", "-3", "99999", "alto"}) {
    SCOPED_TRACE(valor);
    EscreverArquivo(PastaAplicacao + "Oru.xml",
             std::string("<Configuration><FrmPrincipal><SaidaR.Altura>") + valor + "</SaidaR.Altura></FrmPrincipal></Configuration>");
    TFrmPrincipal j;
    j.show();
    j.SaidaR->Acrescentar(TCanalSaida::Saida, "oi\n");
    QApplication::processEvents();
    EXPECT_GE(j.SaidaR->height(), j.SaidaR->minimumHeight());
    EXPECT_GE(j.Panel_Vazio->height(), j.SaidaR->height());
  }
}

// What a native plug-in prints while it runs is shown under its run's line, standard error in
// R's error colour.
TEST_F(SaidaNaJanela, OQueUmPluginNativoEscreveApareceNoPainel) {
  janela.reset();
  EscreverZip(PastaPlugins + "b.zip", {{"index", "[index]\npage=Nativos\nmain=painel.so\n"},
                                      {"painel.so", LerArquivo(std::string(ONDRIX_PLUGINS_UI) + "plugin_painel.so")}});
  janela = std::make_unique<TFrmPrincipal>();
  janela->show();
  QApplication::processEvents();
  QToolButton* botao = nullptr;
  for (int id = 1; id <= 2 && !botao; ++id)
    if (QToolButton* b = janela->BotaoDoLink(id); b && b->text() == "Escreve") botao = b;
  ASSERT_NE(botao, nullptr);
  botao->click();
  janela->Executar1->trigger();
  janela->SaidaR->Descarregar();
  QApplication::processEvents();

  EXPECT_TRUE(janela->SaidaR->isVisible());
  const std::string texto = Texto(*janela->SaidaR);
  const auto cabecalho = texto.find("=== Escreve");
  ASSERT_NE(cabecalho, std::string::npos) << texto;
  EXPECT_NE(texto.find("===\nresultado do plug-in 0\naviso do plug-in\n", cabecalho), std::string::npos) << texto;
  bool erroVisto = false;
  for (const auto& t : Trechos(janela->SaidaR->mmSaida->document())) {
    if (t.texto.find("aviso do plug-in") != std::string::npos) {
      erroVisto = true;
      EXPECT_EQ(t.cor, janela->SaidaR->CorErro());
    }
    if (t.texto.find("resultado do plug-in") != std::string::npos) {
      EXPECT_FALSE(t.cor.isValid());
    }
  }
  EXPECT_TRUE(erroVisto);
}
