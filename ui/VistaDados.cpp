#include "VistaDados.h"

#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLocale>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>

#include "RCom.h"
#include "TextoQt.h"

namespace {

// Missing values in grey italics, so an "NA" typed as text in a column still reads differently.
class TDelegadoDados : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* opcao, const QModelIndex& indice) const override {
    QStyledItemDelegate::initStyleOption(opcao, indice);
    if (indice.data(TModeloDados::PapelAusente).toBool() || indice.data(TModeloDados::PapelPendente).toBool()) {
      opcao->font.setItalic(true);
      opcao->palette.setColor(QPalette::Text, opcao->palette.color(QPalette::Disabled, QPalette::Text));
    }
  }
};

std::string CodigoResumo(const std::string& nome, int coluna) {
  return "local({ d <- get0(\"" + LiteralR(nome) + "\", envir = globalenv(), inherits = FALSE)\n"
         "enc2utf8(paste(utils::capture.output(print(summary(d[[" + std::to_string(coluna + 1) +
         "]]))), collapse = '\\n')) })";
}

}  // namespace

QString TamanhoDados(int64_t linhas, size_t colunas) {
  const QLocale local(QLocale::Portuguese, QLocale::Brazil);
  return local.toString(static_cast<qlonglong>(linhas)) + (linhas == 1 ? QStringLiteral(" linha × ") : QStringLiteral(" linhas × ")) +
         local.toString(static_cast<qulonglong>(colunas)) + (colunas == 1 ? QStringLiteral(" coluna") : QStringLiteral(" colunas"));
}

TVistaDados::TVistaDados(TDadosAtivos& dados, TConsultaR consulta, std::function<bool()> livre, QWidget* parent)
    : QWidget(parent), dados_(dados), consulta_(std::move(consulta)), livre_(std::move(livre)) {
  setObjectName(QStringLiteral("VistaDados"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  LblTitulo = new QLabel(this);
  LblTitulo->setObjectName(QStringLiteral("LblTitulo"));
  layout->addWidget(LblTitulo);

  auto* divisor = new QSplitter(Qt::Horizontal, this);
  layout->addWidget(divisor, 1);
  Modelo = new TModeloDados(this);
  Tabela = new QTableView(divisor);
  Tabela->setObjectName(QStringLiteral("TabelaDados"));
  Tabela->setModel(Modelo);
  Tabela->setItemDelegate(new TDelegadoDados(Tabela));
  Tabela->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Tabela->setWordWrap(false);
  // Fixed row heights: a million rows are laid out without measuring any of them.
  Tabela->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  Tabela->verticalHeader()->setDefaultSectionSize(Tabela->fontMetrics().height() + 6);
  Tabela->horizontalHeader()->setDefaultSectionSize(110);

  auto* painel = new QWidget(divisor);
  auto* layoutVariaveis = new QVBoxLayout(painel);
  layoutVariaveis->setContentsMargins(0, 0, 0, 0);
  layoutVariaveis->addWidget(new QLabel(QStringLiteral("Variáveis"), painel));
  Variaveis = new QTreeWidget(painel);
  Variaveis->setObjectName(QStringLiteral("Variaveis"));
  Variaveis->setRootIsDecorated(false);
  Variaveis->setHeaderLabels({QStringLiteral("Nome"), QStringLiteral("Tipo"), QStringLiteral("Ausentes")});
  Variaveis->viewport()->installEventFilter(this);
  layoutVariaveis->addWidget(Variaveis);
  divisor->addWidget(Tabela);
  divisor->addWidget(painel);
  divisor->setStretchFactor(0, 3);
  divisor->setStretchFactor(1, 1);

  connect(&dados_, &TDadosAtivos::AtivoMudou, this, &TVistaDados::Mostrar);
  Mostrar();
}

void TVistaDados::Mostrar() {
  resumos_.clear();
  Variaveis->clear();
  const TConjuntoDados* a = dados_.Ativo();
  if (!a) {
    Modelo->Definir(nullptr, nullptr);
    LblTitulo->setText(QStringLiteral("Nenhum conjunto de dados aberto."));
    return;
  }
  Modelo->Definir(a, std::make_unique<TFonteDadosR>(a->nome, consulta_, livre_));
  const QLocale local(QLocale::Portuguese, QLocale::Brazil);
  LblTitulo->setText(ParaQString(a->nome) + QStringLiteral(": ") + TamanhoDados(a->linhas, a->colunas.size()));
  for (const TColunaDados& c : a->colunas) {
    QString tipo = ParaQString(NomeTipo(c.tipo));
    if (c.tipo == TColunaDados::TTipo::Fator) tipo += QStringLiteral(" (%1 níveis)").arg(c.niveis.size());
    auto* item = new QTreeWidgetItem(Variaveis, {ParaQString(c.nome), tipo, local.toString(static_cast<qlonglong>(c.ausentes))});
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
  }
  Variaveis->resizeColumnToContents(0);
}

void TVistaDados::Retomar() { Modelo->Retomar(); }

void TVistaDados::Recarregar() {
  resumos_.clear();
  Modelo->Recarregar();
}

QString TVistaDados::Resumo(int coluna) {
  if (auto it = resumos_.find(coluna); it != resumos_.end()) return it->second;
  const TConjuntoDados* a = dados_.Ativo();
  if (!a || coluna < 0 || coluna >= static_cast<int>(a->colunas.size()) || !consulta_ || (livre_ && !livre_())) return {};
  QString texto;
  try {
    const auto r = consulta_(CodigoResumo(a->nome, coluna));
    if (!r.empty() && r[0]) texto = ParaQString(*r[0]);
  } catch (const std::exception& e) {
    const auto* erroR = dynamic_cast<const TErroComandoR*>(&e);
    texto = QStringLiteral("O R não deu o resumo: ") + ParaQString(erroR ? erroR->MensagemR() : e.what());
  }
  resumos_[coluna] = texto;
  return texto;
}

bool TVistaDados::eventFilter(QObject* objeto, QEvent* evento) {
  if (objeto == Variaveis->viewport() && evento->type() == QEvent::ToolTip) {
    auto* ajuda = static_cast<QHelpEvent*>(evento);
    const QModelIndex indice = Variaveis->indexAt(ajuda->pos());
    if (!indice.isValid()) return false;
    const QString resumo = Resumo(indice.row());
    if (resumo.isEmpty()) return false;
    // A monospaced block: R aligns the summary's columns with spaces.
    QToolTip::showText(ajuda->globalPos(), QStringLiteral("<pre>") + resumo.toHtmlEscaped() + QStringLiteral("</pre>"),
                       Variaveis);
    return true;
  }
  return QWidget::eventFilter(objeto, evento);
}
