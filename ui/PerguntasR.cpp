/*
 * Turns a question from an R script into a dialog and hands the user's reply to a callback.
 * AbrirPerguntaR picks the dialog by the kind of question, shows it without blocking and returns;
 * the reply comes later, from the dialog's finished signal. Line and list questions use dialogs
 * built here, yes/no and file questions use Qt's own, and the handlers all reply with a
 * TRespostaR. DescartarPerguntaR closes a dialog without a reply, through a property that each
 * handler checks first.
 */
#include "PerguntasR.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Dynamic property set by DescartarPerguntaR. On a dialog where it was never set, property() gives
// an invalid QVariant, which toBool() reads as false.
const char* const PropriedadeDescartada = "ondrixPerguntaDescartada";

QString Texto(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// R's own English words for its defaults, in the interface's language; a script's words stay.
QString Rotulo(const std::string& r, const char* padraoR, const char* nosso) {
  // An empty label counts as the default too: with "Yes" and "Sim", both "" and "Yes" give "Sim",
  // while "Claro" stays "Claro".
  return r.empty() || r == padraoR ? QString::fromUtf8(nosso) : Texto(r);
}

// "*.R;*.r" as Qt writes a filter: "Scripts R (*.R *.r)".
QString FiltroQt(const std::pair<std::string, std::string>& f) {
  // Traced: {"Scripts R (*.R)", "*.R;*.r"} splits into "*.R" and "*.r", the description is cut to
  // "Scripts R", and the result is "Scripts R (*.R *.r)".
  QStringList padroes = Texto(f.second).split(QLatin1Char(';'), Qt::SkipEmptyParts);
  for (QString& p : padroes) {
    p = p.trimmed();
    // As a glob, "*.*" would leave out names without a dot, such as Makefile.
    if (p == QLatin1String("*.*")) p = QStringLiteral("*");
  }
  QString descricao = Texto(f.first);
  // A description that already ends with its patterns in brackets would confuse Qt's parsing.
  if (const qsizetype i = descricao.lastIndexOf(QLatin1String(" ("));
      i > 0 && descricao.endsWith(QLatin1Char(')')))
    descricao.truncate(i);
  return descricao + QStringLiteral(" (") + padroes.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// Also the starting value in the file and yes/no handlers, which change it to Dada only once there
// is a real choice.
TRespostaR Cancelada() { return TRespostaR{TRespostaR::TEstado::Cancelada, {}, {}, {}, false}; }

QDialog* AbrirArquivo(const TPerguntaR& p, QWidget* pai, const std::function<void(const TRespostaR&)>& responder) {
  const bool varios = p.tipo == TPerguntaR::TTipo::Arquivos;
  // Only the Arquivos kind takes its title from the script; the single-file kind has fixed titles
  // that depend on `novo`.
  QString titulo = varios ? Rotulo(p.texto, "Select files", p.multipla ? "Escolher arquivos" : "Escolher arquivo")
                          : p.novo ? QStringLiteral("Escolher ou criar um arquivo") : QStringLiteral("Escolher arquivo");
  auto* d = new QFileDialog(pai, titulo);
  if (p.novo) {
    d->setAcceptMode(QFileDialog::AcceptSave);
    d->setFileMode(QFileDialog::AnyFile);
    d->setOption(QFileDialog::DontConfirmOverwrite);  // the script decides what to do with it
  } else {
    d->setAcceptMode(QFileDialog::AcceptOpen);
    // Several files can be picked only when the kind is Arquivos and `multipla` is set; otherwise
    // the dialog takes one existing file.
    d->setFileMode(varios && p.multipla ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  }
  if (!p.filtros.empty()) {
    QStringList filtros;
    for (const auto& f : p.filtros) filtros << FiltroQt(f);
    d->setNameFilters(filtros);
    // value() gives an empty string for an index outside the list, where operator[] would be out
    // of bounds.
    d->selectNameFilter(filtros.value(p.filtro));
  }
  if (!p.inicial.empty()) d->selectFile(Texto(p.inicial));
  // The handler keeps its own copy of `responder`, because it runs after this function and
  // AbrirPerguntaR have returned.
  QObject::connect(d, &QDialog::finished, d, [d, responder](int resultado) {
    if (d->property(PropriedadeDescartada).toBool()) return;
    TRespostaR r = Cancelada();
    const QStringList escolhidos = d->selectedFiles();
    if (resultado == QDialog::Accepted && !escolhidos.isEmpty()) {
      r.estado = TRespostaR::TEstado::Dada;
      for (const QString& c : escolhidos) r.caminhos.push_back(c.toStdString());
    }
    responder(r);
  });
  return d;
}

QDialog* AbrirSimNao(const TPerguntaR& p, QWidget* pai, const std::function<void(const TRespostaR&)>& responder) {
  auto* d = new QMessageBox(QMessageBox::Question, QStringLiteral("Pergunta do R"), Texto(p.texto), QMessageBox::NoButton, pai);
  auto rotulo = [&](size_t i, const char* r, const char* nosso) {
    // A script may send fewer than three labels; a missing one becomes empty, and Rotulo then
    // supplies ours.
    return Rotulo(i < p.rotulos.size() ? p.rotulos[i] : std::string(), r, nosso);
  };
  QPushButton* sim = d->addButton(rotulo(0, "Yes", "Sim"), QMessageBox::YesRole);
  QPushButton* nao = d->addButton(rotulo(1, "No", "Não"), QMessageBox::NoRole);
  QPushButton* cancelar = d->addButton(rotulo(2, "Cancel", "Cancelar"), QMessageBox::RejectRole);
  sim->setObjectName(QStringLiteral("BtnSim"));
  nao->setObjectName(QStringLiteral("BtnNao"));
  cancelar->setObjectName(QStringLiteral("BtnCancelar"));
  d->setEscapeButton(cancelar);
  // Without a default from the script, Enter cancels; otherwise true selects Sim and false selects
  // Não.
  d->setDefaultButton(!p.padrao ? cancelar : *p.padrao ? sim : nao);
  // The result code is ignored: with custom buttons it doesn't say which was pressed, so the
  // handler compares clickedButton(). Cancelar, Esc and closing the box leave the reply as
  // Cancelada.
  QObject::connect(d, &QDialog::finished, d, [d, sim, nao, responder](int) {
    if (d->property(PropriedadeDescartada).toBool()) return;
    TRespostaR r = Cancelada();
    if (d->clickedButton() == sim || d->clickedButton() == nao) {
      r.estado = TRespostaR::TEstado::Dada;
      r.sim = d->clickedButton() == sim;
    }
    responder(r);
  });
  return d;
}

// D needs a constructor taking the question and the parent, and a Resposta() that is read only
// after the dialog was accepted.
template <class D>
QDialog* AbrirProprio(const TPerguntaR& p, QWidget* pai, const std::function<void(const TRespostaR&)>& responder) {
  auto* d = new D(p, pai);
  QObject::connect(d, &QDialog::finished, d, [d, responder](int resultado) {
    if (d->property(PropriedadeDescartada).toBool()) return;
    responder(resultado == QDialog::Accepted ? d->Resposta() : Cancelada());
  });
  return d;
}

}  // namespace

TDlgLinhaR::TDlgLinhaR(const TPerguntaR& pergunta, QWidget* pai) : QDialog(pai) {
  setWindowTitle(QStringLiteral("Pergunta do R"));
  auto* layout = new QVBoxLayout(this);
  // A prompt of nothing but spaces counts as empty and gets the stock sentence.
  const QString prompt = Texto(pergunta.texto).trimmed();
  lblPergunta_ = new QLabel(prompt.isEmpty() ? QStringLiteral("O R está esperando uma linha de texto.") : prompt, this);
  // Plain text, so that a prompt containing something like "<b>" is shown as written and not as
  // formatting.
  lblPergunta_->setTextFormat(Qt::PlainText);
  lblPergunta_->setWordWrap(true);
  edtResposta_ = new QLineEdit(this);
  edtResposta_->setObjectName(QStringLiteral("EdtResposta"));
  lblPergunta_->setBuddy(edtResposta_);
  auto* botoes = new QDialogButtonBox(this);
  btnOk_ = botoes->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  btnFim_ = botoes->addButton(QStringLiteral("Fim da entrada"), QDialogButtonBox::ActionRole);
  btnCancelar_ = botoes->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
  btnFim_->setToolTip(QStringLiteral("O R recebe o fim da entrada, como Ctrl+D num terminal"));
  btnCancelar_->setToolTip(QStringLiteral("Interrompe a execução"));
  btnOk_->setDefault(true);
  connect(btnOk_, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnFim_, &QPushButton::clicked, this, [this] {
    // Must be set before accept(), which emits finished at once and so has Resposta read the flag.
    fim_ = true;
    accept();
  });
  connect(btnCancelar_, &QPushButton::clicked, this, &QDialog::reject);
  layout->addWidget(lblPergunta_);
  layout->addWidget(edtResposta_);
  layout->addWidget(botoes);
  edtResposta_->setFocus();
  resize(qMax(sizeHint().width(), 420), sizeHint().height());
}

TRespostaR TDlgLinhaR::Resposta() const {
  // End of input wins over whatever was typed, which is dropped. An empty line accepted with OK is
  // still Dada, with empty text.
  if (fim_) return TRespostaR{TRespostaR::TEstado::FimDaEntrada, {}, {}, {}, false};
  return TRespostaR{TRespostaR::TEstado::Dada, edtResposta_->text().toStdString(), {}, {}, false};
}

TDlgListaR::TDlgListaR(const TPerguntaR& pergunta, QWidget* pai) : QDialog(pai) {
  const QString titulo = Texto(pergunta.texto).trimmed();
  setWindowTitle(titulo.isEmpty() ? QStringLiteral("Escolha") : titulo);
  auto* layout = new QVBoxLayout(this);
  lblTitulo_ = new QLabel(this);
  lblTitulo_->setTextFormat(Qt::PlainText);
  lblTitulo_->setWordWrap(true);
  const QString dica = pergunta.multipla ? QStringLiteral("Escolha um ou mais itens.") : QStringLiteral("Escolha um item.");
  lblTitulo_->setText(titulo.isEmpty() ? dica : titulo + QLatin1Char('\n') + dica);
  lstOpcoes_ = new QListWidget(this);
  lstOpcoes_->setObjectName(QStringLiteral("LstOpcoes"));
  lstOpcoes_->setSelectionMode(pergunta.multipla ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
  for (const auto& o : pergunta.opcoes) lstOpcoes_->addItem(Texto(o));
  // Marks are zero-based rows. item() returns null for a row that doesn't exist, so such a mark is
  // skipped.
  for (int i : pergunta.marcadas)
    if (QListWidgetItem* item = lstOpcoes_->item(i)) item->setSelected(true);
  // NoUpdate moves the current row to the first mark without altering the selection just made.
  if (!pergunta.marcadas.empty()) lstOpcoes_->setCurrentRow(pergunta.marcadas.front(), QItemSelectionModel::NoUpdate);
  auto* botoes = new QDialogButtonBox(this);
  btnOk_ = botoes->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  btnCancelar_ = botoes->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
  btnOk_->setDefault(true);
  connect(btnOk_, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancelar_, &QPushButton::clicked, this, &QDialog::reject);
  // Only for a single choice: with several, clicks switch items on and off, and a double click
  // must not close the list.
  if (!pergunta.multipla) connect(lstOpcoes_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  layout->addWidget(lblTitulo_);
  layout->addWidget(lstOpcoes_);
  layout->addWidget(botoes);
  lstOpcoes_->setFocus();
}

// Gives zero-based rows in list order, not click order: picking row 2 and then row 0 yields {0,
// 2}. OK with nothing selected is Dada with an empty list, which differs from Cancelada.
TRespostaR TDlgListaR::Resposta() const {
  TRespostaR r{TRespostaR::TEstado::Dada, {}, {}, {}, false};
  for (int i = 0; i < lstOpcoes_->count(); ++i)
    if (lstOpcoes_->item(i)->isSelected()) r.escolhidas.push_back(i);
  return r;
}

QDialog* AbrirPerguntaR(const TPerguntaR& pergunta, QWidget* pai, std::function<void(const TRespostaR&)> responder) {
  QDialog* d = nullptr;
  // Every kind must set `d` here, since it is used right after the switch.
  switch (pergunta.tipo) {
    case TPerguntaR::TTipo::Linha:
      d = AbrirProprio<TDlgLinhaR>(pergunta, pai, responder);
      break;
    case TPerguntaR::TTipo::Lista:
      d = AbrirProprio<TDlgListaR>(pergunta, pai, responder);
      break;
    case TPerguntaR::TTipo::SimNao:
      d = AbrirSimNao(pergunta, pai, responder);
      break;
    case TPerguntaR::TTipo::Arquivo:
    case TPerguntaR::TTipo::Arquivos:
      d = AbrirArquivo(pergunta, pai, responder);
      break;
  }
  d->setObjectName(QStringLiteral("PerguntaR"));
  // The dialog deletes itself once closed, so the pointer returned below is good only until then.
  d->setAttribute(Qt::WA_DeleteOnClose);
  // show() returns at once, unlike exec(); the modality is what keeps the user out of the other
  // windows until the question is answered.
  d->setWindowModality(Qt::ApplicationModal);
  d->show();
  d->raise();
  d->activateWindow();
  return d;
}

// A null dialog is ignored. The property has to be set before close(), because closing emits
// finished, and the handler would otherwise report a cancellation.
void DescartarPerguntaR(QDialog* dialogo) {
  if (!dialogo) return;
  dialogo->setProperty(PropriedadeDescartada, true);
  dialogo->close();
}
