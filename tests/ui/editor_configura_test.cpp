// The plug-in file editor: opening on an entry's main file, saving into the extraction folder
// and the package, cancelling, the failures that leave the window open, and the editor's looks.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <Qsci/qscilexerpython.h>
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <csignal>
#include <cstdlib>
#include <random>

#include "ApoioDicaEditor.h"
#include "ArquivoZip.h"
#include "uImpParse.h"
#include "urmConfiguraPlugin.h"

namespace {

namespace fs = std::filesystem;

// A comment in Latin-1, as an old package may hold: its bytes must survive the editor.
const std::string Script = "# m\xE9" "dia\nx <- c(1, 2)\n\nprint(mean(x))\n";
const std::string ScriptNoEditor = "# m\xE9" "dia\r\nx <- c(1, 2)\r\n\r\nprint(mean(x))";

class Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    InicializarCatalogo();
    fs::create_directories(PastaPlugins);
    std::vector<TMembro> membros = {
        {"index", "[index]\npage=Estatística\nname=Média\nmain=media.R\nhint=ajuda.txt\n"},
        {"media.R", Script},
        {"ajuda.txt", "Média\n"}};
    if (grande) {
      // Incompressible, so the rewritten archive is this big too.
      std::mt19937 gerador(7);
      std::string ruido(256 * 1024, '\0');
      for (auto& c : ruido) c = static_cast<char>(gerador());
      membros.emplace_back("dados.bin", ruido);
    }
    EscreverZip(PastaPlugins + "media.zip", membros);
    pacote = LerArquivo(PastaPlugins + "media.zip");
    atalhos.Carregar();
    TSecao* secao = nullptr;
    ASSERT_TRUE(atalhos.Secoes.Obter(0, secao));
    ASSERT_TRUE(secao->ObterLink(0, link));
    principal = link->Pasta + "media.R";
  }
  void TearDown() override { FinalizarCatalogo(); }

  // Runs the editor modally; `acao` runs inside, on the open window. A window left open is
  // closed after a while so a failing test cannot hang.
  int Executar(const std::function<void(TFrmConfiguraPlugin&)>& acao) {
    TFrmConfiguraPlugin editor;
    editor.Link = link;
    QTimer::singleShot(0, &editor, [&] {
      auto* aberto = qobject_cast<TFrmConfiguraPlugin*>(QApplication::activeModalWidget());
      if (!aberto) {
        ADD_FAILURE() << "o editor não está aberto como janela modal";
        editor.reject();
        return;
      }
      acao(*aberto);
    });
    QTimer::singleShot(30000, &editor, [&] {
      ADD_FAILURE() << "o editor ficou aberto";
      editor.reject();
    });
    return editor.exec();
  }

  static std::string TextoDoEditor(const TFrmConfiguraPlugin& editor) {
    return editor.mmArquivo()->text().toLatin1().toStdString();  // only for ASCII edits
  }
  static void Acrescentar(TFrmConfiguraPlugin& editor, const std::string& bytes) {
    editor.mmArquivo()->SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()),
                                      bytes.data());
  }
  std::string MembroExtraido(const std::string& membro) {
    const std::string nova = programa.Pasta("extraido");
    TArquivoZip(PastaPlugins + link->Pacote).ExtrairTudo(nova);
    return LerArquivo(nova + membro);
  }

  bool grande = false;
  apoio::TProgramaTeste programa;
  TAtalhos atalhos;
  TLink* link = nullptr;
  std::string pacote;     // the package's bytes before the test
  std::string principal;  // the main file in the extraction folder
};

class EditorPacoteGrande : public Editor {
 protected:
  void SetUp() override {
    grande = true;
    Editor::SetUp();
  }
};

std::vector<std::string> Itens(const QListWidget* lista) {
  std::vector<std::string> itens;
  for (int i = 0; i < lista->count(); ++i) itens.push_back(lista->item(i)->text().toStdString());
  return itens;
}

std::string BytesDoEditor(QsciScintilla* editor) {
  const auto tamanho = editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
  const auto* dados = static_cast<const char*>(editor->SendScintillaPtrResult(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
  return std::string(dados, static_cast<size_t>(tamanho));
}

TEST_F(Editor, AbreNoArquivoPrincipalDoScript) {
  const int resultado = Executar([&](TFrmConfiguraPlugin& editor) {
    EXPECT_EQ(Itens(editor.LstArquivos()), std::vector<std::string>{"media.R"});
    EXPECT_EQ(editor.ArquivoSelecionado(), "media.R");
    EXPECT_EQ(BytesDoEditor(editor.mmArquivo()), ScriptNoEditor);
    EXPECT_EQ(editor.windowTitle().toStdString(), "Configurar Plugin");
    editor.reject();
  });
  EXPECT_EQ(resultado, QDialog::Rejected);
  EXPECT_EQ(LerArquivo(principal), Script);
}

TEST_F(Editor, SalvarGravaComCrLfENoPacote) {
  const int resultado = Executar([&](TFrmConfiguraPlugin& editor) {
    Acrescentar(editor, "\r\nsummary(x)\n");
    editor.BtnSalvar()->click();
  });
  EXPECT_EQ(resultado, QDialog::Accepted);
  const std::string salvo = "# m\xE9" "dia\r\nx <- c(1, 2)\r\n\r\nprint(mean(x))\r\nsummary(x)\r\n\r\n";
  EXPECT_EQ(LerArquivo(principal), salvo);
  // What the next start unpacks: the package holds the change and keeps its other members.
  EXPECT_EQ(MembroExtraido("media.R"), salvo);
  EXPECT_EQ(MembroExtraido("ajuda.txt"), "Média\n");

  // Opening and saving again changes nothing more.
  Executar([&](TFrmConfiguraPlugin& editor) { editor.BtnSalvar()->click(); });
  EXPECT_EQ(LerArquivo(principal), salvo);
}

TEST_F(Editor, CancelarNaoGravaNada) {
  const int resultado = Executar([&](TFrmConfiguraPlugin& editor) {
    Acrescentar(editor, "\r\nq()");
    editor.BtnCancelar()->click();
  });
  EXPECT_EQ(resultado, QDialog::Rejected);
  EXPECT_EQ(LerArquivo(principal), Script);
  EXPECT_EQ(LerArquivo(PastaPlugins + "media.zip"), pacote);
}

TEST_F(Editor, CliqueNoArquivoJaSelecionadoMantemAEdicao) {
  Executar([&](TFrmConfiguraPlugin& editor) {
    Acrescentar(editor, "\r\nq()");
    QListWidget* lista = editor.LstArquivos();
    const QPoint meio = lista->visualItemRect(lista->item(0)).center();
    for (QEvent::Type tipo : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent clique(tipo, meio, lista->viewport()->mapToGlobal(meio), Qt::LeftButton,
                         tipo == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(lista->viewport(), &clique);
    }
    EXPECT_EQ(editor.ArquivoSelecionado(), "media.R");
    EXPECT_EQ(BytesDoEditor(editor.mmArquivo()), ScriptNoEditor + "\r\nq()");
    editor.reject();
  });
}

TEST_F(EditorPacoteGrande, PacoteQueNaoSeAtualizaFicaIntacto) {
  // Root writes anywhere; a file-size limit makes the rewritten archive fail to be written,
  // while the small script still saves.
  Executar([&](TFrmConfiguraPlugin& editor) {
    Acrescentar(editor, "\r\nsummary(x)");
    rlimit antes{};
    getrlimit(RLIMIT_FSIZE, &antes);
    rlimit limite = antes;
    limite.rlim_cur = 64 * 1024;
    auto sinalAntes = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limite), 0);
    std::string mensagem;
    try {
      editor.BtnSalvarClick();
    } catch (const std::runtime_error& e) {
      mensagem = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &antes);
    std::signal(SIGXFSZ, sinalAntes);

    EXPECT_EQ(mensagem, "Não foi possível salvar...");
    EXPECT_TRUE(editor.isVisible());  // the window stays open
    editor.reject();
  });
  EXPECT_EQ(LerArquivo(PastaPlugins + "media.zip"), pacote);
  EXPECT_EQ(LerArquivo(principal), ScriptNoEditor + "\r\nsummary(x)\r\n");  // the file saved stays saved
  std::vector<std::string> nosPlugins;
  for (const auto& e : fs::directory_iterator(PastaPlugins))
    if (e.is_regular_file()) nosPlugins.push_back(e.path().filename().string());
  EXPECT_EQ(nosPlugins, std::vector<std::string>{"media.zip"});  // no temporary left beside it
}

TEST_F(Editor, ArquivoQueNaoSeGravaNaoTocaNoPacote) {
  Executar([&](TFrmConfiguraPlugin& editor) {
    // The main file replaced by a folder: it can no longer be created, not even by root.
    fs::remove(principal);
    fs::create_directory(principal);
    try {
      editor.BtnSalvarClick();
      ADD_FAILURE() << "gravou numa pasta";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("Não foi possível criar o arquivo \"" + principal + "\""), std::string::npos)
          << e.what();
    }
    EXPECT_TRUE(editor.isVisible());
    editor.reject();
  });
  EXPECT_EQ(LerArquivo(PastaPlugins + "media.zip"), pacote);
}

TEST_F(Editor, ArquivoAusenteAoAbrirDeixaOEditorVazio) {
  TLink ausente = *link;
  ausente.Arquivo = "sumiu.R";
  TFrmConfiguraPlugin editor;
  editor.Link = &ausente;
  Acrescentar(editor, "resto");
  try {
    editor.FormShow();
    ADD_FAILURE() << "abriu um arquivo que não existe";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(link->Pasta + "sumiu.R"), std::string::npos) << e.what();
  }
  EXPECT_EQ(BytesDoEditor(editor.mmArquivo()), "");
  EXPECT_EQ(Itens(editor.LstArquivos()), std::vector<std::string>{"sumiu.R"});
}

TEST(EditorLinhas, LinhasComoOEditorAsConta) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> casos = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\n", {"a", ""}},  // the cursor's empty last line is a line of the file
      {"a\nb\rc", {"a", "b", "c"}},
  };
  TFrmConfiguraPlugin editor;
  for (const auto& [texto, linhas] : casos) {
    editor.mmArquivo()->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
    editor.mmArquivo()->SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, static_cast<unsigned long>(texto.size()),
                                      texto.data());
    EXPECT_EQ(editor.LinhasDoEditor(), linhas) << texto;
  }
}

int Cor(int r, int g, int b) { return r | (g << 8) | (b << 16); }  // Scintilla's BGR

TEST(EditorAparencia, FonteCoresMargensETabulacao) {
  TFrmConfiguraPlugin form;
  QsciScintilla* ed = form.mmArquivo();
  ASSERT_NE(qobject_cast<QsciLexerPython*>(ed->lexer()), nullptr);
  auto msg = [ed](unsigned int m, unsigned long w = 0) { return ed->SendScintilla(m, w); };

  struct TEstilo {
    int estilo, cor;
    bool italico, negrito;
  };
  using P = QsciLexerPython;
  const int preto = Cor(0, 0, 0), oliva = Cor(0x80, 0x80, 0), marinho = Cor(0, 0, 0x80),
            vermelho = Cor(0xff, 0, 0), azul = Cor(0, 0, 0xff), verde = Cor(0, 0x80, 0);
  const std::vector<TEstilo> estilos = {
      {P::Default, preto, false, false},       {P::Comment, oliva, true, false},
      {P::CommentBlock, oliva, true, false},   {P::Number, marinho, false, false},
      {P::SingleQuotedString, vermelho, false, false}, {P::DoubleQuotedString, vermelho, false, false},
      {P::TripleDoubleQuotedString, vermelho, false, false}, {P::DoubleQuotedFString, vermelho, false, false},
      {P::Operator, azul, false, false},       {P::Keyword, preto, false, true},
      {P::Decorator, verde, false, false},     {P::Identifier, preto, false, false},
      {P::ClassName, preto, false, false},     {P::FunctionMethodName, preto, false, false},
  };
  for (const auto& e : estilos) {
    char fonte[64] = {};
    ed->SendScintilla(QsciScintillaBase::SCI_STYLEGETFONT, static_cast<unsigned long>(e.estilo), fonte);
    EXPECT_STREQ(fonte, "Courier New") << e.estilo;
    EXPECT_EQ(msg(QsciScintillaBase::SCI_STYLEGETSIZE, e.estilo), 8) << e.estilo;
    EXPECT_EQ(msg(QsciScintillaBase::SCI_STYLEGETFORE, e.estilo), e.cor) << e.estilo;
    EXPECT_EQ(msg(QsciScintillaBase::SCI_STYLEGETITALIC, e.estilo) != 0, e.italico) << e.estilo;
    // The bold flag always reads 0: QScintilla passes the font's weight, negated.
    EXPECT_EQ(std::abs(msg(QsciScintillaBase::SCI_STYLEGETWEIGHT, e.estilo)) >= QsciScintillaBase::SC_WEIGHT_BOLD,
              e.negrito)
        << e.estilo;
  }
  for (int estilo = 0; estilo < 20; ++estilo) {  // every style of the lexer
    char fonte[64] = {};
    ed->SendScintilla(QsciScintillaBase::SCI_STYLEGETFONT, static_cast<unsigned long>(estilo), fonte);
    EXPECT_STREQ(fonte, "Courier New") << estilo;
    EXPECT_EQ(msg(QsciScintillaBase::SCI_STYLEGETSIZE, estilo), 8) << estilo;
  }
  for (int margem = 0; margem < 5; ++margem) EXPECT_EQ(msg(QsciScintillaBase::SCI_GETMARGINWIDTHN, margem), 0) << margem;
  EXPECT_EQ(msg(QsciScintillaBase::SCI_GETEDGEMODE), QsciScintillaBase::EDGE_NONE);
  EXPECT_EQ(msg(QsciScintillaBase::SCI_GETTABWIDTH), 3);
  EXPECT_EQ(msg(QsciScintillaBase::SCI_GETEOLMODE), QsciScintillaBase::SC_EOL_CRLF);
}

}  // namespace
