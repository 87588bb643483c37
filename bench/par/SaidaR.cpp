#include "SaidaR.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "Gravacao.h"
#include "TextoQt.h"
#include "uDefOndrix.h"

namespace {
}  // namespace

TSaidaR::TSaidaR(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SaidaR"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 2, 0, 0);
  layout->setSpacing(2);

  auto* barra = new QHBoxLayout;
  barra->setContentsMargins(4, 0, 2, 0);
  lblTitulo = new QLabel(QStringLiteral("Saída do R"), this);
  lblTitulo->setObjectName(QStringLiteral("lblTitulo"));
  QFont negrito = lblTitulo->font();
  negrito.setBold(true);
  lblTitulo->setFont(negrito);
  lblDescartada = new QLabel(this);
  lblDescartada->setObjectName(QStringLiteral("lblDescartada"));
  lblDescartada->hide();
  auto botao = [this](const char* nome, const QString& texto, const QString& dica) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(nome));
    b->setText(texto);
    b->setToolTip(dica);
    b->setAutoRaise(true);
    return b;
  };
  BtnLimpar = botao("BtnLimpar", QStringLiteral("Limpar"), QStringLiteral("Apagar a saída do R"));
  BtnSalvar = botao("BtnSalvar", QStringLiteral("Salvar…"), QStringLiteral("Salvar a saída do R num arquivo de texto"));
  BtnOcultar = botao("BtnOcultar", QStringLiteral("Ocultar"), QStringLiteral("Ocultar o painel até a próxima saída"));
  barra->addWidget(lblTitulo);
  barra->addSpacing(12);
  barra->addWidget(lblDescartada, 1);
  barra->addStretch();
  barra->addWidget(BtnLimpar);
  barra->addWidget(BtnSalvar);
  barra->addWidget(BtnOcultar);
  layout->addLayout(barra);

  mmSaida = new QPlainTextEdit(this);
  mmSaida->setObjectName(QStringLiteral("mmSaida"));
  mmSaida->setReadOnly(true);
  mmSaida->setUndoRedoEnabled(false);  // an undo history would keep every byte ever dropped
  // R's tables line up in columns only unwrapped and in a fixed-pitch font.
  mmSaida->setLineWrapMode(QPlainTextEdit::NoWrap);
  mmSaida->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  mmSaida->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  layout->addWidget(mmSaida, 1);

  temporizador_.setSingleShot(true);
  temporizador_.setInterval(IntervaloMs);
  connect(&temporizador_, &QTimer::timeout, this, &TSaidaR::Descarregar);
  connect(BtnLimpar, &QToolButton::clicked, this, &TSaidaR::Limpar);
  connect(BtnSalvar, &QToolButton::clicked, this, &TSaidaR::SalvarComo);
  connect(BtnOcultar, &QToolButton::clicked, this, &QWidget::hide);
}

TSaidaR::~TSaidaR() = default;

void TSaidaR::Acrescentar(TCanalSaida canal, std::string_view texto) {
  QStringDecoder& decod = canal == TCanalSaida::Erro ? decodErro_ : decodSaida_;
  QString t = decod.decode(QByteArrayView(texto.data(), static_cast<qsizetype>(texto.size())));
  Enfileirar(canal == TCanalSaida::Erro ? TTipo::Erro : TTipo::Saida, std::move(t));
  if (isHidden()) emit SaidaChegou();
}

void TSaidaR::IniciarExecucao(const std::string& nome, const QDateTime& quando) {
  EmLinhaPropria();
  Enfileirar(TTipo::Cabecalho,
             QStringLiteral("=== ") + ParaQString(nome) + QStringLiteral(" — ") + quando.toString(QStringLiteral("HH:mm:ss")) +
                 QStringLiteral(" ===\n"));
}

void TSaidaR::IniciarExecucao(const std::string& nome) { IniciarExecucao(nome, QDateTime::currentDateTime()); }

void TSaidaR::Anotar(const QString& texto) {
  EmLinhaPropria();
  Enfileirar(TTipo::Nota, texto + QLatin1Char('\n'));
}

void TSaidaR::EmLinhaPropria() {
  if (!fimDeLinha_) Enfileirar(pendente_.empty() ? TTipo::Saida : pendente_.back().tipo, QStringLiteral("\n"));
}

void TSaidaR::Enfileirar(TTipo tipo, QString texto) {
  if (texto.isEmpty()) return;
  fimDeLinha_ = texto.endsWith(QLatin1Char('\n'));
  tamanhoPendente_ += texto.size();
  if (!pendente_.empty() && pendente_.back().tipo == tipo)
    pendente_.back().texto += texto;
  else
    pendente_.push_back({tipo, std::move(texto)});
  // Between two updates the waiting text is held to the same limit as what is shown.
  if (tamanhoPendente_ > limite_) {
    qsizetype excesso = tamanhoPendente_ - limite_;
    size_t inteiros = 0;
    while (inteiros < pendente_.size() && pendente_[inteiros].texto.size() <= excesso) {
      excesso -= pendente_[inteiros].texto.size();
      tamanhoPendente_ -= pendente_[inteiros].texto.size();
      ++inteiros;
    }
    pendente_.erase(pendente_.begin(), pendente_.begin() + static_cast<std::ptrdiff_t>(inteiros));
    if (excesso > 0 && !pendente_.empty()) {
      QString& t = pendente_.front().texto;
      // To the start of a line, unless that line is itself a large part of what is kept.
      const qsizetype quebra = t.indexOf(QLatin1Char('\n'), excesso - 1);
      if (quebra >= 0 && quebra + 1 - excesso <= limite_ / 8) excesso = quebra + 1;
      t.remove(0, excesso);
      tamanhoPendente_ -= excesso;
      if (t.isEmpty()) pendente_.erase(pendente_.begin());
    }
    descartou_ = true;
    pendenteCobreTudo_ = true;
  }
  if (!temporizador_.isActive()) temporizador_.start();
}

void TSaidaR::Descarregar() {
  temporizador_.stop();
  if (pendente_.empty()) return;
  QScrollBar* rolagem = mmSaida->verticalScrollBar();
  const bool noFim = rolagem->value() >= rolagem->maximum() - 2;
  // What waits fills the whole limit: everything shown now would be dropped at once.
  if (pendenteCobreTudo_) mmSaida->clear();

  QTextCharFormat saida, erro, cabecalho, nota;
  erro.setForeground(CorErro());
  cabecalho.setForeground(CorCabecalho());
  cabecalho.setFontWeight(QFont::Bold);
  nota.setForeground(CorCabecalho());
  nota.setFontItalic(true);
  QTextCursor cursor(mmSaida->document());
  cursor.movePosition(QTextCursor::End);
  cursor.beginEditBlock();
  for (const TPedaco& p : pendente_) {
    const QTextCharFormat& formato =
        p.tipo == TTipo::Erro ? erro : p.tipo == TTipo::Cabecalho ? cabecalho : p.tipo == TTipo::Nota ? nota : saida;
    cursor.insertText(p.texto, formato);
  }
  cursor.endEditBlock();
  pendente_.clear();
  tamanhoPendente_ = 0;
  pendenteCobreTudo_ = false;
  Aparar();
  MostrarDescarte();
  if (noFim) rolagem->setValue(rolagem->maximum());
}

void TSaidaR::Aparar() {
  QTextDocument* doc = mmSaida->document();
  const qsizetype total = doc->characterCount() - 1;  // without the document's closing separator
  if (total <= limite_) return;
  const int excesso = static_cast<int>(total - limite_);
  // Whole lines go, unless the line cut through is itself a large part of what is kept.
  int fim = excesso;
  const QTextBlock bloco = doc->findBlock(excesso);
  if (bloco.isValid() && bloco.position() != excesso) {
    const QTextBlock seguinte = bloco.next();
    if (seguinte.isValid() && seguinte.position() - excesso <= limite_ / 8) fim = seguinte.position();
  }
  QTextCursor cursor(doc);
  cursor.setPosition(0);
  cursor.setPosition(fim, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  descartou_ = true;
}

void TSaidaR::MostrarDescarte() {
  if (!descartou_) {
    lblDescartada->hide();
    return;
  }
  lblDescartada->setText(QStringLiteral("A saída mais antiga foi descartada: ficam os últimos %L1 caracteres.").arg(limite_));
  lblDescartada->show();
}

void TSaidaR::Limpar() {
  temporizador_.stop();
  pendente_.clear();
  tamanhoPendente_ = 0;
  pendenteCobreTudo_ = false;
  mmSaida->clear();
  descartou_ = false;
  fimDeLinha_ = true;
  MostrarDescarte();
}

QString TSaidaR::Texto() {
  Descarregar();
  return mmSaida->toPlainText();
}

void TSaidaR::Salvar(const std::string& caminho) {
  try {
    // The user named this file: a link there is written through, as an editor would.
    GravarArquivo(caminho, DeQString(Texto()), TLinkNoDestino::Seguir);
  } catch (const TErroGravarArquivo& e) {
    throw std::runtime_error("Não foi possível gravar " + caminho + ": " + e.what());
  }
}

void TSaidaR::SalvarComo() {
  const QString caminho = QFileDialog::getSaveFileName(
      this, QStringLiteral("Salvar a saída do R"), ParaQString(PastaWorkspace + "saida_R.txt"),
      QStringLiteral("Arquivos de texto (*.txt);;Todos os arquivos (*)"), nullptr, QFileDialog::DontUseNativeDialog);
  if (caminho.isEmpty()) return;
  Salvar(DeQString(caminho));
}

void TSaidaR::resizeEvent(QResizeEvent* evento) {
  QWidget::resizeEvent(evento);
  if (isVisible() && height() > 0) ultimaAltura_ = height();
}

void TSaidaR::DefinirLimite(qsizetype caracteres) {
  limite_ = std::max<qsizetype>(caracteres, 1);
  Descarregar();
  Aparar();
  MostrarDescarte();
}
