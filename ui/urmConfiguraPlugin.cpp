#include "urmConfiguraPlugin.h"

#include <Qsci/qscilexerpython.h>
#include <Qsci/qsciscintilla.h>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <stdexcept>

#include "ArquivoZip.h"
#include "LinhasTexto.h"
#include "TextoQt.h"
#include "uDefOndrix.h"
#include "ui_urmConfiguraPlugin.h"

namespace {

// Items keep the file name's own bytes; the shown text is only for the eye.
constexpr int PapelBytes = Qt::UserRole;

}  // namespace

TFrmConfiguraPlugin::TFrmConfiguraPlugin(QWidget* parent)
    : TFrmPadrao(parent, SemLayout{}), ui_(std::make_unique<Ui::TFrmConfiguraPlugin>()) {
  ui_->setupUi(this);
  LigarPadrao();
  AjustarEditor();
  // Reloads only when the selection really changes: a click on the selected file keeps the edits.
  connect(ui_->LstArquivos, &QListWidget::itemSelectionChanged, this, &TFrmConfiguraPlugin::LstArquivosClick);
  connect(ui_->BtnSalvar, &QPushButton::clicked, this, &TFrmConfiguraPlugin::BtnSalvarClick);
  connect(ui_->BtnCancelar, &QPushButton::clicked, this, &TFrmConfiguraPlugin::BtnCancelarClick);
}

TFrmConfiguraPlugin::~TFrmConfiguraPlugin() = default;

QListWidget* TFrmConfiguraPlugin::LstArquivos() const { return ui_->LstArquivos; }
QsciScintilla* TFrmConfiguraPlugin::mmArquivo() const { return ui_->mmArquivo; }
QPushButton* TFrmConfiguraPlugin::BtnSalvar() const { return ui_->BtnSalvar; }
QPushButton* TFrmConfiguraPlugin::BtnCancelar() const { return ui_->BtnCancelar; }

void TFrmConfiguraPlugin::AjustarEditor() {
  QsciScintilla* editor = ui_->mmArquivo;
  const QFont fonte("Courier New", 8);
  QFont negrito = fonte;
  negrito.setBold(true);
  QFont italico = fonte;
  italico.setItalic(true);

  auto* lexer = new QsciLexerPython(editor);
  using P = QsciLexerPython;
  lexer->setDefaultFont(fonte);
  lexer->setDefaultColor(Qt::black);
  lexer->setDefaultPaper(Qt::white);
  lexer->setFont(fonte, -1);  // every style: the lexer's own comment font is a serif
  lexer->setColor(Qt::black, -1);
  lexer->setPaper(Qt::white, -1);

  const QColor oliva(0x80, 0x80, 0x00), marinho(0x00, 0x00, 0x80), vermelho(0xff, 0x00, 0x00),
      azul(0x00, 0x00, 0xff), verde(0x00, 0x80, 0x00);
  for (int estilo : {P::Comment, P::CommentBlock}) {
    lexer->setColor(oliva, estilo);
    lexer->setFont(italico, estilo);
  }
  lexer->setColor(marinho, P::Number);
  for (int estilo : {P::SingleQuotedString, P::DoubleQuotedString, P::TripleSingleQuotedString,
                     P::TripleDoubleQuotedString, P::UnclosedString, P::SingleQuotedFString,
                     P::DoubleQuotedFString, P::TripleSingleQuotedFString, P::TripleDoubleQuotedFString})
    lexer->setColor(vermelho, estilo);
  lexer->setEolFill(false, P::UnclosedString);
  lexer->setColor(azul, P::Operator);
  lexer->setFont(negrito, P::Keyword);
  lexer->setColor(verde, P::Decorator);  // Python has no preprocessor; decorators are its nearest lines

  editor->setUtf8(true);
  editor->setFont(fonte);
  editor->setLexer(lexer);
  for (int margem = 0; margem < 5; ++margem) editor->setMarginWidth(margem, 0);
  editor->setEdgeMode(QsciScintilla::EdgeNone);
  // The first of the stops "3 5": Scintilla has one tab width for the whole text.
  editor->setTabWidth(3);
  editor->setIndentationsUseTabs(true);
  editor->setEolMode(QsciScintilla::EolWindows);
}

void TFrmConfiguraPlugin::showEvent(QShowEvent* evento) {
  TFrmPadrao::showEvent(evento);
  if (!evento->spontaneous()) FormShow();
}

void TFrmConfiguraPlugin::FormShow() {
  if (!Link) throw std::logic_error("TFrmConfiguraPlugin sem Link");
  const bool somenteLeitura = Acesso == TAcessoPasta::SomenteLeitura;
  ui_->BtnSalvar->setEnabled(!somenteLeitura);
  ui_->BtnSalvar->setToolTip(somenteLeitura ? QStringLiteral("Somente leitura: outro Ondrix está usando as mesmas pastas")
                                            : QString());
  QListWidget* lista = ui_->LstArquivos;
  {
    const QSignalBlocker calado(lista);  // LstArquivosClick runs once, below
    lista->clear();
    auto* item = new QListWidgetItem(ParaQString(Link->Arquivo), lista);
    item->setData(PapelBytes, QByteArray::fromStdString(Link->Arquivo));
    lista->setFocus();
    lista->setCurrentRow(0);
    item->setSelected(true);
  }
  LstArquivosClick();
}

std::string TFrmConfiguraPlugin::ArquivoSelecionado() const {
  std::string selecionado;
  const QListWidget* lista = ui_->LstArquivos;
  for (int i = 0; i < lista->count(); ++i)
    if (const QListWidgetItem* item = lista->item(i); item->isSelected())
      selecionado = item->data(PapelBytes).toByteArray().toStdString();
  return selecionado;
}

void TFrmConfiguraPlugin::LstArquivosClick() {
  const std::string arquivo = ArquivoSelecionado();
  QsciScintilla* editor = ui_->mmArquivo;
  editor->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
  if (!arquivo.empty()) {
    // Straight into Scintilla's byte buffer: bytes that are not UTF-8 come back unchanged.
    std::string texto;
    const std::vector<std::string> linhas = LerLinhas(Link->Pasta + arquivo);
    for (size_t i = 0; i < linhas.size(); ++i) {
      if (i) texto += "\r\n";
      texto += linhas[i];
    }
    editor->SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, static_cast<unsigned long>(texto.size()),
                          texto.data());
  }
  editor->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
  editor->SendScintilla(QsciScintillaBase::SCI_SETSAVEPOINT);
}

std::vector<std::string> TFrmConfiguraPlugin::LinhasDoEditor() const {
  QsciScintilla* editor = ui_->mmArquivo;
  const auto tamanho = static_cast<size_t>(editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
  if (tamanho == 0) return {};
  const auto* dados = static_cast<const char*>(editor->SendScintillaPtrResult(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
  std::vector<std::string> linhas = DividirLinhas(std::string_view(dados, tamanho));
  // The editor counts the line after a final break as one of its lines; so does the file.
  const char ultimo = dados[tamanho - 1];
  if (ultimo == '\n' || ultimo == '\r') linhas.emplace_back();
  return linhas;
}

void TFrmConfiguraPlugin::BtnSalvarClick() {
  if (!Link) throw std::logic_error("TFrmConfiguraPlugin sem Link");
  if (Acesso == TAcessoPasta::SomenteLeitura) return;
  GravarLinhas(Link->Pasta + ArquivoSelecionado(), LinhasDoEditor());

  const QListWidgetItem* primeiro = ui_->LstArquivos->item(0);
  const std::string arquivo = primeiro ? primeiro->data(PapelBytes).toByteArray().toStdString() : "";
  try {
    TArquivoZip pacote(PacoteDoUsuario(Link->Pacote));
    pacote.Adicionar(Link->Pasta + arquivo);
  } catch (const std::exception&) {
    throw std::runtime_error("Não foi possível salvar...");
  }
  accept();
}

void TFrmConfiguraPlugin::BtnCancelarClick() { reject(); }
