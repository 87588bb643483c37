#include "DialogosResultados.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <stdexcept>

#include "ArmazemResultados.h"
#include "BlocoResultado.h"
#include "ConfirmarPerda.h"
#include "DicaTexto.h"
#include "ExportarDocumento.h"
#include "TextoQt.h"

namespace {
constexpr int PapelId = Qt::UserRole;

QString Tamanho(qint64 bytes) {
  const QLocale local(QLocale::Portuguese, QLocale::Brazil);
  if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
  if (bytes < 1024 * 1024) return local.toString(bytes / 1024.0, 'f', 1) + QStringLiteral(" KiB");
  return local.toString(bytes / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MiB");
}

QTableWidgetItem* Item(const QString& texto) {
  auto* item = new QTableWidgetItem(texto);
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  return item;
}
}  // namespace

THistoricoResultados::THistoricoResultados(TArmazemResultados& armazem, QWidget* parent)
    : QDialog(parent), armazem_(armazem) {
  setObjectName(QStringLiteral("Historico"));
  setWindowTitle(QStringLiteral("Histórico de resultados"));
  resize(680, 360);
  auto* layout = new QVBoxLayout(this);
  Lista = new QTableWidget(0, 3, this);
  Lista->setObjectName(QStringLiteral("Lista"));
  Lista->setHorizontalHeaderLabels({QStringLiteral("Data"), QStringLiteral("Entradas executadas"), QStringLiteral("Tamanho")});
  Lista->setSelectionBehavior(QAbstractItemView::SelectRows);
  Lista->setSelectionMode(QAbstractItemView::SingleSelection);
  Lista->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Lista->verticalHeader()->hide();
  Lista->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  Lista->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  Lista->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  Lista->setWordWrap(false);
  layout->addWidget(Lista, 1);

  auto* botoes = new QHBoxLayout;
  BtnAbrir = new QPushButton(QStringLiteral("Abrir"), this);
  BtnAbrir->setObjectName(QStringLiteral("BtnAbrir"));
  BtnAbrir->setDefault(true);
  BtnExcluir = new QPushButton(QStringLiteral("Excluir…"), this);
  BtnExcluir->setObjectName(QStringLiteral("BtnExcluir"));
  BtnFechar = new QPushButton(QStringLiteral("Fechar"), this);
  BtnFechar->setObjectName(QStringLiteral("BtnFechar"));
  botoes->addWidget(BtnAbrir);
  botoes->addWidget(BtnExcluir);
  botoes->addStretch();
  botoes->addWidget(BtnFechar);
  layout->addLayout(botoes);

  ConfirmarExclusao = [this](const QString& descricao) {
    return ConfirmarPerda(this, QStringLiteral("Excluir sessão"),
                          QStringLiteral("Excluir a sessão de %1? Os resultados dela (saída, gráficos e arquivos) "
                                         "serão apagados do disco.")
                              .arg(descricao),
                          QStringLiteral("Excluir"));
  };

  connect(BtnAbrir, &QPushButton::clicked, this, &THistoricoResultados::Abrir);
  connect(BtnExcluir, &QPushButton::clicked, this, &THistoricoResultados::Excluir);
  connect(BtnFechar, &QPushButton::clicked, this, &QDialog::reject);
  connect(Lista, &QTableWidget::cellDoubleClicked, this, [this] { Abrir(); });
  connect(Lista, &QTableWidget::itemSelectionChanged, this, [this] {
    const int linha = Lista->currentRow();
    const bool atual = linha >= 0 && Lista->item(linha, 0)->data(PapelId + 1).toBool();
    BtnAbrir->setEnabled(!Selecionada().isEmpty());
    BtnExcluir->setEnabled(!Selecionada().isEmpty() && !atual);
  });
  Atualizar();
}

void THistoricoResultados::Atualizar() {
  const std::vector<TSessaoGuardada> sessoes = armazem_.Historico();
  Lista->setRowCount(0);
  for (const TSessaoGuardada& s : sessoes) {
    const int linha = Lista->rowCount();
    Lista->insertRow(linha);
    QString data = s.inicio.isValid() ? s.inicio.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : s.id;
    if (s.atual) data += QStringLiteral(" (atual)");
    QTableWidgetItem* primeiro = Item(data);
    primeiro->setData(PapelId, s.id);
    primeiro->setData(PapelId + 1, s.atual);
    Lista->setItem(linha, 0, primeiro);
    const QString entradas = s.execucoes == 0 ? QStringLiteral("nenhuma execução")
                             : (s.execucoes == 1 ? QStringLiteral("1 execução: ")
                                                 : QStringLiteral("%1 execuções: ").arg(s.execucoes)) +
                                   s.entradas.join(QStringLiteral(", "));
    QTableWidgetItem* segundo = Item(entradas);
    segundo->setToolTip(DicaComoTexto(entradas));
    Lista->setItem(linha, 1, segundo);
    Lista->setItem(linha, 2, Item(Tamanho(s.bytes)));
  }
  if (Lista->rowCount() > 0) Lista->selectRow(0);
  BtnAbrir->setEnabled(Lista->rowCount() > 0);
  BtnExcluir->setEnabled(Lista->rowCount() > 0 && !Lista->item(0, 0)->data(PapelId + 1).toBool());
}

QString THistoricoResultados::Selecionada() const {
  const int linha = Lista->currentRow();
  if (linha < 0 || !Lista->item(linha, 0)->isSelected()) return {};
  return Lista->item(linha, 0)->data(PapelId).toString();
}

void THistoricoResultados::Abrir() {
  const QString id = Selecionada();
  if (id.isEmpty()) return;
  if (!armazem_.AbrirSessao(id)) throw std::runtime_error("Não foi possível ler a sessão " + DeQString(id));
  accept();
}

void THistoricoResultados::Excluir() {
  const QString id = Selecionada();
  if (id.isEmpty()) return;
  if (!ConfirmarExclusao(Lista->item(Lista->currentRow(), 0)->text())) return;
  QString motivo;
  const bool excluida = armazem_.ExcluirSessao(id, &motivo);
  Atualizar();
  if (!excluida) throw std::runtime_error("Não foi possível excluir a sessão " + DeQString(id) + ": " + DeQString(motivo));
}

TEscolhaExportacao::TEscolhaExportacao(int blocos, int selecionados, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("EscolhaExportacao"));
  setWindowTitle(QStringLiteral("Exportar resultados"));
  auto* layout = new QVBoxLayout(this);
  auto* oque = new QGroupBox(QStringLiteral("O que exportar"), this);
  auto* l1 = new QVBoxLayout(oque);
  OpTudo = new QRadioButton(blocos == 1 ? QStringLiteral("Toda a sessão (1 bloco)")
                                        : QStringLiteral("Toda a sessão (%1 blocos)").arg(blocos),
                            oque);
  OpTudo->setObjectName(QStringLiteral("OpTudo"));
  OpSelecionados = new QRadioButton(selecionados == 0 ? QStringLiteral("Somente as execuções selecionadas (nenhuma selecionada)")
                                                      : QStringLiteral("Somente as execuções selecionadas (%1)").arg(selecionados),
                                    oque);
  OpSelecionados->setObjectName(QStringLiteral("OpSelecionados"));
  OpSelecionados->setEnabled(selecionados > 0);
  (selecionados > 0 ? OpSelecionados : OpTudo)->setChecked(true);
  l1->addWidget(OpTudo);
  l1->addWidget(OpSelecionados);
  layout->addWidget(oque);
  auto* formato = new QGroupBox(QStringLiteral("Formato"), this);
  auto* l2 = new QVBoxLayout(formato);
  OpHtml = new QRadioButton(QStringLiteral("HTML: uma página só, com as imagens dentro, que abre em qualquer navegador"), formato);
  OpHtml->setObjectName(QStringLiteral("OpHtml"));
  OpPdf = new QRadioButton(QStringLiteral("PDF"), formato);
  OpPdf->setObjectName(QStringLiteral("OpPdf"));
  OpDocx = new QRadioButton(QStringLiteral("Word (.docx): títulos, textos, tabelas e gráficos que o processador de texto edita"), formato);
  OpDocx->setObjectName(QStringLiteral("OpDocx"));
  OpOdt = new QRadioButton(QStringLiteral("LibreOffice (.odt): o mesmo documento no formato OpenDocument"), formato);
  OpOdt->setObjectName(QStringLiteral("OpOdt"));
  SemPandoc = new QLabel(QStringLiteral("Os formatos .docx e .odt são gerados pelo pandoc, que não está instalado "
                                        "(pacote pandoc: sudo apt install pandoc)."),
                         formato);
  SemPandoc->setObjectName(QStringLiteral("SemPandoc"));
  SemPandoc->setWordWrap(true);
  const bool pandoc = !ProgramaPandoc().isEmpty();
  OpDocx->setEnabled(pandoc);
  OpOdt->setEnabled(pandoc);
  SemPandoc->setVisible(!pandoc);
  OpHtml->setChecked(true);
  for (QRadioButton* op : {OpHtml, OpPdf, OpDocx, OpOdt}) l2->addWidget(op);
  l2->addWidget(SemPandoc);
  layout->addWidget(formato);
  OpCodigo = new QCheckBox(QStringLiteral("Incluir o código R"), this);
  OpCodigo->setObjectName(QStringLiteral("OpCodigo"));
  OpCodigo->setChecked(true);
  layout->addWidget(OpCodigo);
  connect(OpCodigo, &QCheckBox::clicked, this, [this] { codigoEscolhido_ = true; });
  // A page keeps the code folded away; a report to hand in usually goes without it.
  for (QRadioButton* op : {OpHtml, OpPdf, OpDocx, OpOdt})
    connect(op, &QRadioButton::toggled, this, [this] {
      if (!codigoEscolhido_) OpCodigo->setChecked(Formato() == TFormatoExportacao::Html || Formato() == TFormatoExportacao::Pdf);
    });
  auto* botoes = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  botoes->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Exportar…"));
  connect(botoes, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(botoes, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(botoes);
}

bool TEscolhaExportacao::SomenteSelecionados() const { return OpSelecionados->isChecked(); }
TFormatoExportacao TEscolhaExportacao::Formato() const {
  return OpPdf->isChecked()    ? TFormatoExportacao::Pdf
         : OpDocx->isChecked() ? TFormatoExportacao::Docx
         : OpOdt->isChecked()  ? TFormatoExportacao::Odt
                               : TFormatoExportacao::Html;
}

bool TEscolhaExportacao::IncluirCodigo() const { return OpCodigo->isChecked(); }
