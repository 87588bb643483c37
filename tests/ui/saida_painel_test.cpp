// The "Resultados" panel in the main window: streams told apart by colour, a block per run, text
// split anywhere, updates coalesced, the cap and its notice, clear, export to a file, and the
// panel's visibility and height in the window.
#include <gtest/gtest.h>

#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QCheckBox>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

#include "ArmazemResultados.h"
#include "BlocoResultado.h"
#include "DialogosResultados.h"
#include "SessaoR.h"
#include "VistaResultados.h"
#include "Zip.h"
#include "principal_apoio.h"
#include "uFrmPrincipal.h"

using namespace apoio;

namespace {
// The document as runs of text with their colour (invalid: the default text colour).
struct TTrecho {
  // Trechos joins neighbouring fragments, so one entry can span several lines of the widget; the
  // line breaks inside it are plain "\n".
  std::string texto;
  QColor cor;
  bool italico;
};
// Walks the document block by block and fragment by fragment, starting a new run only when the
// colour or the italics change. Two red lines "a" and "b" come back as one run "a\nb", while a
// plain line between them would make three runs.
std::vector<TTrecho> Trechos(QTextDocument* doc) {
  std::vector<TTrecho> trechos;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      const QTextCharFormat fmt = f.charFormat();
      // An unset foreground still reads as a brush with a colour of its own, so the property is
      // tested first. That is what lets the tests tell "no colour given" from a colour set on
      // purpose.
      const QColor cor = fmt.hasProperty(QTextFormat::ForegroundBrush) ? fmt.foreground().color() : QColor();
      // Two invalid colours compare equal, so stretches in the default colour are merged as well.
      if (!trechos.empty() && trechos.back().cor == cor && trechos.back().italico == fmt.fontItalic())
        trechos.back().texto += f.text().toStdString();
      else
        trechos.push_back({f.text().toStdString(), cor, fmt.fontItalic()});
    }
    // Fragments don't contain the break between blocks, so it is put back here, on the run that
    // came before it. The last block gets none, and blank lines ahead of any text are not
    // recorded.
    if (b.next().isValid() && !trechos.empty()) trechos.back().texto += "\n";
  }
  return trechos;
}
// The text has to lie inside a single run: a phrase that crosses a change of colour gives nullptr.
// The pointer refers into the vector passed in, so the caller keeps that vector in a variable
// while using it.
const TTrecho* Trecho(const std::vector<TTrecho>& trechos, const std::string& texto) {
  for (const auto& t : trechos)
    if (t.texto.find(texto) != std::string::npos) return &t;
  return nullptr;
}

// A null block becomes a text that equals no expected output, so a missing run is reported as a
// failed comparison and not as a crash.
std::string Saida(const TBlocoResultado* bloco) { return bloco ? bloco->Saida()->Texto().toStdString() : "(sem bloco)"; }
}  // namespace

// Each test gets a window of its own over a temporary environment. Runs are opened and closed
// directly in the window's store and output is emitted on its session's signal, so most tests here
// need neither R nor a real command.
class SaidaNaJanela : public ::testing::Test {
 protected:
  void SetUp() override {
    // The plug-in has to be in place before the window is built; a test that needs another one
    // drops this window and builds a new one.
    ambiente.Adicionar({"a.zip", "Testes", "Teste t"});
    janela = std::make_unique<TFrmPrincipal>();
    janela->show();
    QApplication::processEvents();
  }
  TArmazemResultados& Armazem() { return janela->Armazem(); }
  // Opens a run without executing anything. The id returned is the one Bloco() takes to find the
  // run's block.
  int Iniciar(const char* nome) { return Armazem().IniciarRun({QString::fromUtf8(nome), QStringLiteral("a.zip"), {}, {}}); }
  // Output reaching the window the way R's does, through the session.
  void DoR(TCanalSaida canal, std::string_view texto) { emit janela->Sessao().SaidaChegou(canal, texto); }

  // Declared before the window because members are destroyed in reverse order: the window goes
  // first, while its environment still exists.
  TAmbiente ambiente;
  std::unique_ptr<TFrmPrincipal> janela;
};

// The output signal carries no run id, so text belongs to whichever run is open when it arrives.
// Ending the first run and starting another is what sends the later text to the second block.
TEST_F(SaidaNaJanela, SaidaEErroNaOrdemComCoresDistintasEUmBlocoPorExecucao) {
  const int primeiro = Iniciar("Teste t");
  DoR(TCanalSaida::Saida, "linha 1\n");
  DoR(TCanalSaida::Erro, "Warning message:\n");
  DoR(TCanalSaida::Saida, "linha 2 sem fim");
  Armazem().TerminarRun({});
  const int segundo = Iniciar("Outra");  // a block of its own
  DoR(TCanalSaida::Erro, "Error in f(): falhou\n");
  // A note enters through the store and not the session, on a channel that is neither of R's two
  // streams.
  Armazem().AcrescentarSaida(TCanalResultado::Nota, QStringLiteral("Interrompido pelo usuário.\n"));

  TVistaResultados* vista = janela->Resultados();
  ASSERT_EQ(vista->Blocos(), 2);
  // The last piece has no newline and the block ends just there: closing the run adds nothing to
  // the text.
  EXPECT_EQ(Saida(vista->Bloco(primeiro)), "linha 1\nWarning message:\nlinha 2 sem fim");
  EXPECT_EQ(Saida(vista->Bloco(segundo)), "Error in f(): falhou\nInterrompido pelo usuário.\n");
  EXPECT_EQ(vista->Bloco(primeiro)->Titulo()->text(), "Teste t");
  EXPECT_EQ(vista->Bloco(segundo)->Titulo()->text(), "Outra");
  EXPECT_TRUE(vista->Bloco(primeiro)->Titulo()->font().bold());

  const auto trechos = Trechos(vista->Bloco(primeiro)->Saida()->document());
  // Stops the test here if the run is missing, since the next line dereferences the pointer.
  ASSERT_NE(Trecho(trechos, "Warning message:"), nullptr);
  EXPECT_EQ(Trecho(trechos, "Warning message:")->cor, TSaidaBloco::CorErro());
  EXPECT_FALSE(Trecho(trechos, "linha 1")->cor.isValid());  // standard output in the plain text colour
  EXPECT_FALSE(Trecho(trechos, "linha 2 sem fim")->cor.isValid());
  const auto outros = Trechos(vista->Bloco(segundo)->Saida()->document());
  EXPECT_EQ(Trecho(outros, "Error in f()")->cor, TSaidaBloco::CorErro());
  EXPECT_TRUE(Trecho(outros, "Interrompido")->italico);  // the program's own note
  EXPECT_NE(Trecho(outros, "Interrompido")->cor, TSaidaBloco::CorErro());
  // Without this the colour checks above could hold while errors looked just like ordinary text on
  // screen.
  EXPECT_NE(TSaidaBloco::CorErro(), vista->Bloco(primeiro)->Saida()->palette().color(QPalette::Text));
}

TEST_F(SaidaNaJanela, CaractereDivididoEntrePedacosChegaInteiro) {
  const std::string texto = "média ≥ ção\n";  // 2- and 3-byte characters
  // Cuts at each byte position that leaves both pieces non-empty. A cut at 2 sends "m\xc3" and
  // then "\xa9dia...", which splits the "é"; cuts at 8 and 9 fall inside the three bytes of "≥".
  for (size_t corte = 1; corte < texto.size(); ++corte) {
    SCOPED_TRACE(corte);
    const int run = Iniciar("Teste t");
    DoR(TCanalSaida::Saida, std::string_view(texto).substr(0, corte));
    DoR(TCanalSaida::Saida, std::string_view(texto).substr(corte));
    EXPECT_EQ(Saida(janela->Resultados()->Bloco(run)), texto);
    Armazem().TerminarRun({});
  }
  // Each stream keeps its own half-character.
  const int run = Iniciar("Teste t");
  // Standard output gets C3 and then A9, standard error E2 89 and then A5. One decoder for both
  // would see C3 E2 89 A9 and yield neither character; one for each stream gives "é" and "≥", each
  // placed where its last byte arrived.
  DoR(TCanalSaida::Saida, "\xc3");
  DoR(TCanalSaida::Erro, "\xe2\x89");
  DoR(TCanalSaida::Saida, "\xa9\n");
  DoR(TCanalSaida::Erro, "\xa5\n");
  EXPECT_EQ(Saida(janela->Resultados()->Bloco(run)), "é\n≥\n");
}

TEST_F(SaidaNaJanela, MuitasEscritasSaoMostradasDeUmaVez) {
  const int run = Iniciar("Teste t");
  // The widget's document is looked at directly here, because the point is what has been drawn and
  // not what has been received.
  QPlainTextEdit* saida = janela->Resultados()->Bloco(run)->Saida();
  for (int i = 0; i < 5000; ++i) DoR(TCanalSaida::Saida, "x\n");
  // Nothing reached the widget yet: one update later takes it all.
  EXPECT_TRUE(saida->document()->isEmpty());
  // The time limit keeps the test from hanging if the update never comes.
  QElapsedTimer relogio;
  relogio.start();
  while (saida->document()->isEmpty() && relogio.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  // Each "\n" opens a new block, so 5000 lines leave 5000 blocks plus the empty one after the last
  // break. The wait ends once any text shows, so an update that brought only part of it would give
  // a smaller count.
  EXPECT_EQ(saida->document()->blockCount(), 5001);
}

TEST_F(SaidaNaJanela, LimiteGuardaACabecaEOFimEAvisaDoDescarte) {
  struct Caso {
    const char* nome;
    std::vector<std::string> pedacos;
    bool descarregarEntre;  // shown piece by piece, or all waiting at once
  };
  std::vector<std::string> linhas, grande;
  // Ten lines of 8 characters, ninety of 9 and three hundred of 10 make 3890 characters. All of it
  // is ASCII, so byte counts and character counts agree in the sums below.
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
    // The first 100 characters and the last 1000 are kept, so both inputs, of 3890 and 5300
    // characters, go well past the cap.
    Armazem().DefinirLimitesSaida(100, 1000);
    const int run = Iniciar("Teste t");
    TBlocoResultado* bloco = janela->Resultados()->Bloco(run);
    std::string tudo;
    for (const auto& p : caso.pedacos) {
      DoR(TCanalSaida::Saida, p);
      tudo += p;
      // Puts the waiting text into the widget before the next piece arrives, so the cap has to cut
      // text that is already on display. Without this call the pieces pile up first.
      if (caso.descarregarEntre) bloco->Saida()->Descarregar();
    }
    const std::string guardado = Saida(bloco);
    const std::string marca = bloco->Saida()->Marca().toStdString();
    // An empty marker would be found at position 0 and make the split below meaningless, so the
    // test stops here.
    ASSERT_FALSE(marca.empty());
    EXPECT_NE(marca.find("omitidos"), std::string::npos);
    const size_t onde = guardado.find(marca);
    ASSERT_NE(onde, std::string::npos) << guardado;
    // The marker stands on a line of its own; the extra 1 skips the break that ends that line.
    std::string cabeca = guardado.substr(0, onde), cauda = guardado.substr(onde + marca.size() + 1);
    if (!cabeca.empty() && cabeca.back() == '\n' && !tudo.starts_with(cabeca)) cabeca.pop_back();
    EXPECT_EQ(cabeca, tudo.substr(0, 100));  // the oldest output, unchanged
    // For the numbered lines this is "linha 300" to "linha 399"; for the single long line, 700 "a"
    // and the 300 "b".
    EXPECT_EQ(cauda.size(), 1000u);
    EXPECT_TRUE(tudo.ends_with(cauda));      // the newest output, unchanged
    // What is dropped is the total less the 1100 kept: 3890 - 1100 = 2790 for the lines and 5300 -
    // 1100 = 4200 for the long one.
    EXPECT_EQ(bloco->Saida()->Descartados(), static_cast<qint64>(tudo.size() - 1100));
    Armazem().TerminarRun({});
  }

  janela->Resultados()->BtnLimpar->click();
  EXPECT_EQ(janela->Resultados()->Blocos(), 0);
  EXPECT_EQ(janela->Resultados()->Texto(), "");
}

TEST_F(SaidaNaJanela, ExportarGravaOArquivoEFalhaComMensagem) {
  Iniciar("Teste");
  DoR(TCanalSaida::Saida, "t = 2.5, p = 0.03\n");
  // The accent and the angle brackets check the encoding and the HTML escaping in one go.
  DoR(TCanalSaida::Erro, "aviso é <b>\n");
  Armazem().TerminarRun({});

  const std::string caminho = ambiente.Raiz() + "saida.html";
  // The target already exists, so the export must replace its content; merely appending to it
  // would leave "antigo" in the file.
  EscreverArquivo(caminho, "antigo, mais longo que o novo conteúdo ............................................");
  janela->Exportar({}, caminho, TFormatoExportacao::Html);
  const std::string html = LerArquivoSeHouver(caminho);
  EXPECT_NE(html.find("t = 2.5, p = 0.03"), std::string::npos);
  EXPECT_NE(html.find("aviso é &lt;b&gt;"), std::string::npos);
  EXPECT_EQ(html.find("antigo"), std::string::npos);

  // A folder that does not exist: the error names the file; nothing is left behind.
  const std::string ruim = ambiente.Raiz() + "nao/existe/saida.html";
  // Written as try and catch because the message is examined too; reaching the line after the call
  // means nothing was thrown.
  try {
    janela->Exportar({}, ruim, TFormatoExportacao::Html);
    ADD_FAILURE() << "gravou";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(ruim), std::string::npos) << e.what();
  }
  // A folder in the file's place: refused, and the folder stays.
  fs::create_directories(ambiente.Raiz() + "pasta.html");
  EXPECT_THROW(janela->Exportar({}, ambiente.Raiz() + "pasta.html", TFormatoExportacao::Html), std::runtime_error);
  EXPECT_TRUE(fs::is_directory(ambiente.Raiz() + "pasta.html"));

  // Through the panel's button and its dialogs: what to export, then the file.
  const std::string pelaCaixa = ambiente.Raiz() + "pela_caixa.html";
  std::vector<std::string> vistas;
  QTimer relogio;
  relogio.setInterval(20);
  // The click below returns only after its dialogs have closed, so they are answered from this
  // timer, which keeps firing inside their event loops.
  QObject::connect(&relogio, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    // A tick may find no dialog yet, or the one already answered and still closing. Comparing with
    // the last name recorded handles each dialog once.
    if (!modal || (!vistas.empty() && vistas.back() == modal->objectName().toStdString())) return;
    vistas.push_back(modal->objectName().toStdString());
    if (auto* dialogo = qobject_cast<QFileDialog*>(modal)) {
      // The name typed where a user types it.
      auto* nome = dialogo->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(nome, nullptr);
      nome->setText(QString::fromStdString(pelaCaixa));
      // accept() is protected in QFileDialog but public in QDialog, hence the call through the
      // base class.
      static_cast<QDialog*>(dialogo)->accept();
      return;
    }
    EXPECT_TRUE(modal->findChild<QRadioButton*>(QStringLiteral("OpHtml"))->isChecked());
    EXPECT_TRUE(modal->findChild<QRadioButton*>(QStringLiteral("OpTudo"))->isChecked());
    EXPECT_FALSE(modal->findChild<QRadioButton*>(QStringLiteral("OpSelecionados"))->isEnabled());  // nothing selected
    static_cast<QDialog*>(modal)->accept();
  });
  relogio.start();
  janela->Resultados()->BtnExportar->click();
  // Stopped so that it does not also answer the dialog opened for the cancelled export further
  // down.
  relogio.stop();
  ASSERT_EQ(vistas.size(), 2u);
  EXPECT_EQ(vistas[0], "EscolhaExportacao");
  EXPECT_NE(LerArquivoSeHouver(pelaCaixa).find("t = 2.5, p = 0.03"), std::string::npos);

  // Cancelled: nothing written, nothing raised.
  fs::remove(pelaCaixa);
  TResponderModal cancelar([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
  janela->Resultados()->BtnExportar->click();
  EXPECT_TRUE(cancelar.respondida);
  // The file from the earlier export was removed first, so finding one here would mean the
  // cancelled export wrote it.
  EXPECT_FALSE(fs::exists(pelaCaixa));
}

// Word and LibreOffice through pandoc: the choices say when it is missing, "Incluir o código R"
// follows the format until the user sets it, and the file written is the document (read back
// in tests/resultados); without pandoc the window says why and writes nothing.
TEST_F(SaidaNaJanela, ExportarParaDocxEOdtPeloPandoc) {
  Iniciar("Teste");
  // The word "extra" occurs in this command and not in the output, so looking for it in an
  // exported file tells whether the code was included.
  Armazem().AcrescentarComando(QStringLiteral("t.test(extra ~ group, sleep)"));
  DoR(TCanalSaida::Saida, "t = -1.86, p = 0.079\n");
  Armazem().TerminarRun({});

  {
    TEscolhaExportacao escolha(1, 0);
    // This part needs pandoc on the PATH of the machine running the tests.
    EXPECT_TRUE(escolha.OpDocx->isEnabled());
    EXPECT_TRUE(escolha.OpOdt->isEnabled());
    // The dialog is never shown, so isVisible() would be false either way; isHidden() tells
    // whether the notice itself was hidden.
    EXPECT_TRUE(escolha.SemPandoc->isHidden());
    EXPECT_TRUE(escolha.IncluirCodigo());  // the page folds it away
    escolha.OpDocx->click();
    EXPECT_EQ(escolha.Formato(), TFormatoExportacao::Docx);
    EXPECT_FALSE(escolha.IncluirCodigo());  // a report goes without it
    escolha.OpPdf->click();
    EXPECT_TRUE(escolha.IncluirCodigo());
    escolha.OpOdt->click();
    // Choosing .odt had turned the option off, so this click turns it on. Going to HTML and back
    // to .odt would switch it off again if the format still decided.
    escolha.OpCodigo->click();  // the user's choice stays whatever the format
    escolha.OpHtml->click();
    escolha.OpOdt->click();
    EXPECT_EQ(escolha.Formato(), TFormatoExportacao::Odt);
    EXPECT_TRUE(escolha.IncluirCodigo());
  }

  // Through the panel's button: .odt with the code.
  const std::string odt = ambiente.Raiz() + "relatorio.odt";
  QTimer relogio;
  relogio.setInterval(20);
  std::vector<std::string> vistas;
  QObject::connect(&relogio, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || (!vistas.empty() && vistas.back() == modal->objectName().toStdString())) return;
    vistas.push_back(modal->objectName().toStdString());
    if (auto* dialogo = qobject_cast<QFileDialog*>(modal)) {
      // The suggested name takes its extension from the format picked in the first dialog.
      // value(0) gives an empty string for an empty list, so that case fails the check without
      // reading out of range.
      EXPECT_TRUE(dialogo->selectedFiles().value(0).endsWith(QStringLiteral("resultados.odt")));
      dialogo->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QString::fromStdString(odt));
      static_cast<QDialog*>(dialogo)->accept();
      return;
    }
    auto* escolha = qobject_cast<TEscolhaExportacao*>(modal);
    ASSERT_NE(escolha, nullptr);
    escolha->OpOdt->click();
    // The option is off once .odt is picked, so a single click includes the code.
    escolha->OpCodigo->click();
    escolha->accept();
  });
  relogio.start();
  janela->Resultados()->BtnExportar->click();
  relogio.stop();
  ASSERT_EQ(vistas.size(), 2u);
  std::string conteudo;
  // An .odt is a zip whose text is in content.xml; if that entry were absent the string would stay
  // empty and the searches would fail.
  for (const auto& [nome, bytes] : LerZip(odt))
    if (nome == "content.xml") conteudo = bytes;
  EXPECT_NE(conteudo.find("t = -1.86, p = 0.079"), std::string::npos);
  EXPECT_NE(conteudo.find("extra"), std::string::npos);

  // The .docx without it.
  const std::string docx = ambiente.Raiz() + "relatorio.docx";
  janela->Exportar({}, docx, TFormatoExportacao::Docx, false);
  // The string still holds the .odt's XML, so a .docx without this entry would be caught by the
  // check that "extra" is absent.
  for (const auto& [nome, bytes] : LerZip(docx))
    if (nome == "word/document.xml") conteudo = bytes;
  EXPECT_NE(conteudo.find("t = -1.86, p = 0.079"), std::string::npos);
  EXPECT_EQ(conteudo.find("extra"), std::string::npos);

  // No pandoc on PATH.
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QByteArray::fromStdString(ambiente.Raiz()));
  // The environment belongs to the whole process. The guard puts PATH back even if an assertion or
  // an exception leaves the test early, so later tests still find their programs.
  const auto restaurar = qScopeGuard([&] { qputenv("PATH", path); });
  {
    // A new dialog is built because the search for pandoc has to see the changed PATH.
    TEscolhaExportacao escolha(1, 0);
    EXPECT_FALSE(escolha.OpDocx->isEnabled());
    EXPECT_FALSE(escolha.OpOdt->isEnabled());
    EXPECT_FALSE(escolha.SemPandoc->isHidden());
    EXPECT_TRUE(escolha.SemPandoc->text().contains(QStringLiteral("pandoc")));
  }
  const std::string semPandoc = ambiente.Raiz() + "sem_pandoc.docx";
  try {
    janela->Exportar({}, semPandoc, TFormatoExportacao::Docx);
    ADD_FAILURE() << "exportou sem o pandoc";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("usa o pandoc, que não foi encontrado"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(semPandoc));
}

TEST_F(SaidaNaJanela, OcultoAteHaverSaidaEAbaixoDaDocumentacao) {
  EXPECT_TRUE(janela->Resultados()->isHidden());
  janela->BotaoDoLink(1)->click();
  Iniciar("Teste t");  // a run alone does not open it
  QApplication::processEvents();
  EXPECT_TRUE(janela->Resultados()->isHidden());

  DoR(TCanalSaida::Saida, "oi\n");
  // Lets the splitter lay out its children, since the checks below compare real positions and
  // heights.
  QApplication::processEvents();
  EXPECT_TRUE(janela->Resultados()->isVisible());
  EXPECT_EQ(janela->Resultados()->parentWidget(), janela->Splitter2);
  EXPECT_EQ(janela->Panel_Vazio->parentWidget(), janela->Splitter2);
  EXPECT_EQ(janela->Splitter2->orientation(), Qt::Vertical);
  EXPECT_LT(janela->Panel_Vazio->geometry().bottom(), janela->Resultados()->geometry().top());
  EXPECT_GT(janela->Panel_Vazio->height(), janela->Resultados()->height() / 2);

  // Hidden by the user, it comes back with the next output.
  janela->Resultados()->BtnOcultar->click();
  EXPECT_TRUE(janela->Resultados()->isHidden());
  DoR(TCanalSaida::Erro, "de novo\n");
  // Checked without running the event loop: the panel is shown while the signal is being handled.
  EXPECT_TRUE(janela->Resultados()->isVisible());
}

TEST_F(SaidaNaJanela, AlturaLembradaNoOru) {
  janela->resize(800, 500);
  // No run has been started; output arriving outside one opens the panel too.
  DoR(TCanalSaida::Saida, "oi\n");
  QApplication::processEvents();
  const int total = janela->Splitter2->height();
  // The documentation comes first in the splitter and the results second. The assertion below
  // confirms the splitter really gave 150, without which the saved value would prove nothing.
  janela->Splitter2->setSizes({total - 150, 150});
  QApplication::processEvents();
  ASSERT_EQ(janela->Resultados()->height(), 150);
  janela->Resultados()->BtnOcultar->click();  // a hidden panel keeps its height too
  janela->close();
  // The settings file is read only after the window has been closed and destroyed, when its saving
  // is over.
  janela.reset();
  EXPECT_NE(LerArquivoSeHouver(PastaAplicacao + "Oru.xml").find("<SaidaR.Altura>150</SaidaR.Altura>"), std::string::npos);

  TFrmPrincipal outra;
  outra.show();
  QApplication::processEvents();
  EXPECT_TRUE(outra.Resultados()->isHidden());
  // Emitted on the new window's own session, as DoR would go through the fixture's window, which
  // no longer exists.
  emit outra.Sessao().SaidaChegou(TCanalSaida::Saida, "oi\n");
  QApplication::processEvents();
  EXPECT_EQ(outra.Resultados()->height(), 150);
}

TEST_F(SaidaNaJanela, AlturaAbsurdaNoOruDaAlturaPadrao) {
  // The fixture's window goes first, so nothing it saves on the way out can land on the settings
  // written below.
  janela.reset();
  // Too small, negative, taller than the window, and not a number.
  for (const char* valor : {"5", "-3", "99999", "alto"}) {
    SCOPED_TRACE(valor);
    // Written anew on each turn, before the window that is to read it is built.
    EscreverArquivo(PastaAplicacao + "Oru.xml",
             std::string("<Configuration><FrmPrincipal><SaidaR.Altura>") + valor + "</SaidaR.Altura></FrmPrincipal></Configuration>");
    TFrmPrincipal j;
    j.show();
    emit j.Sessao().SaidaChegou(TCanalSaida::Saida, "oi\n");
    QApplication::processEvents();
    EXPECT_GE(j.Resultados()->height(), j.Resultados()->minimumHeight());
    // Together with the minimum above, this bounds the height on both sides: a panel taken at
    // 99999 would squeeze the documentation.
    EXPECT_GE(j.Panel_Vazio->height(), j.Resultados()->height());
  }
}

// What a native plug-in prints while it runs is shown in its run's block, standard error in R's
// error colour.
TEST_F(SaidaNaJanela, OQueUmPluginNativoEscreveApareceNoPainel) {
  // The window is rebuilt after the second plug-in is written, so that it is among those the new
  // window offers.
  janela.reset();
  EscreverZip(PastaPlugins + "b.zip", {{"index", "[index]\npage=Nativos\nmain=painel.so\n"},
                                      {"painel.so", LerArquivo(std::string(ONDRIX_PLUGINS_UI) + "plugin_painel.so")}});
  janela = std::make_unique<TFrmPrincipal>();
  janela->show();
  QApplication::processEvents();
  QToolButton* botao = nullptr;
  // Two plug-ins are installed, the fixture's and this one; the button is found by its text so the
  // test doesn't depend on which id each received.
  for (int id = 1; id <= 2 && !botao; ++id)
    if (QToolButton* b = janela->BotaoDoLink(id); b && b->text() == "Escreve") botao = b;
  ASSERT_NE(botao, nullptr);
  botao->click();
  janela->Executar1->trigger();
  // Moves the waiting text into the widget at once, so the document read below for its colours is
  // complete.
  janela->Resultados()->Descarregar();
  QApplication::processEvents();

  EXPECT_TRUE(janela->Resultados()->isVisible());
  TBlocoResultado* bloco = janela->Resultados()->Ultimo();
  ASSERT_NE(bloco, nullptr);
  EXPECT_EQ(bloco->Titulo()->text(), "Escreve");
  EXPECT_EQ(bloco->Situacao()->text(), DescricaoFim(TFimRun::Ok));
  EXPECT_EQ(Saida(bloco), "resultado do plug-in 0\naviso do plug-in\n");
  const auto trechos = Trechos(bloco->Saida()->document());
  ASSERT_NE(Trecho(trechos, "aviso do plug-in"), nullptr);
  EXPECT_EQ(Trecho(trechos, "aviso do plug-in")->cor, TSaidaBloco::CorErro());
  EXPECT_FALSE(Trecho(trechos, "resultado do plug-in")->cor.isValid());
}
