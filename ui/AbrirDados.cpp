#include "AbrirDados.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <exception>

#include "RCom.h"
#include "Texto.h"
#include "TextoQt.h"

namespace {
constexpr size_t LinhasPrevia = 8;

QString Extensao(const std::string& caminho) { return ParaQString(std::string(::Extensao(caminho))); }

// What R said, without the connector's wrapping.
QString MotivoR(const std::exception& e) {
  if (const auto* r = dynamic_cast<const TErroComandoR*>(&e)) return ParaQString(r->MensagemR());
  return ParaQString(e.what());
}
}  // namespace

TFrmAbrirDados::TFrmAbrirDados(const std::string& caminho, const TConsultaR& consulta, QWidget* parent)
    : QDialog(parent), caminho_(caminho), formato_(FormatoDoArquivo(caminho)) {
  setObjectName(QStringLiteral("FrmAbrirDados"));
  setWindowTitle(QStringLiteral("Abrir dados"));
  auto* layout = new QVBoxLayout(this);
  const QString arquivo = QFile::decodeName(QByteArray::fromStdString(caminho));
  auto* lblArquivo = new QLabel(QFileInfo(arquivo).fileName(), this);
  lblArquivo->setToolTip(arquivo);
  QFont negrito = lblArquivo->font();
  negrito.setBold(true);
  lblArquivo->setFont(negrito);
  layout->addWidget(lblArquivo);

  auto* formulario = new QFormLayout;
  layout->addLayout(formulario);
  EdtNome = new QLineEdit(this);
  EdtNome->setObjectName(QStringLiteral("EdtNome"));
  EdtNome->setText(ParaQString(NomeRValido(DeQString(QFileInfo(arquivo).completeBaseName()))));
  EdtNome->setToolTip(QStringLiteral("O nome do conjunto de dados no R; um nome que o R não aceita é ajustado."));
  formulario->addRow(QStringLiteral("Nome no R:"), EdtNome);

  CmbPlanilha = new QComboBox(this);
  CmbPlanilha->setObjectName(QStringLiteral("CmbPlanilha"));
  CmbObjeto = new QComboBox(this);
  CmbObjeto->setObjectName(QStringLiteral("CmbObjeto"));
  CmbSeparador = new QComboBox(this);
  CmbSeparador->setObjectName(QStringLiteral("CmbSeparador"));
  CmbSeparador->addItem(QStringLiteral("Vírgula ( , )"), QChar(','));
  CmbSeparador->addItem(QStringLiteral("Ponto e vírgula ( ; )"), QChar(';'));
  CmbSeparador->addItem(QStringLiteral("Tabulação"), QChar('\t'));
  CmbSeparador->addItem(QStringLiteral("Barra vertical ( | )"), QChar('|'));
  CmbDecimal = new QComboBox(this);
  CmbDecimal->setObjectName(QStringLiteral("CmbDecimal"));
  CmbDecimal->addItem(QStringLiteral("Ponto ( . )"), QChar('.'));
  CmbDecimal->addItem(QStringLiteral("Vírgula ( , )"), QChar(','));
  CmbCodificacao = new QComboBox(this);
  CmbCodificacao->setObjectName(QStringLiteral("CmbCodificacao"));
  CmbCodificacao->addItem(QStringLiteral("UTF-8"), static_cast<int>(TOpcoesTexto::TCodificacao::Utf8));
  CmbCodificacao->addItem(QStringLiteral("UTF-8 com BOM"), static_cast<int>(TOpcoesTexto::TCodificacao::Utf8ComBom));
  CmbCodificacao->addItem(QStringLiteral("Latin-1 (ISO-8859-1)"), static_cast<int>(TOpcoesTexto::TCodificacao::Latin1));
  ChkCabecalho = new QCheckBox(QStringLiteral("A primeira linha tem os nomes das colunas"), this);
  ChkCabecalho->setObjectName(QStringLiteral("ChkCabecalho"));
  TblPrevia = new QTableWidget(this);
  TblPrevia->setObjectName(QStringLiteral("TblPrevia"));
  TblPrevia->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TblPrevia->setMinimumSize(420, 160);

  LblAviso = new QLabel(this);
  LblAviso->setObjectName(QStringLiteral("LblAviso"));
  LblAviso->setWordWrap(true);
  LblAviso->setTextInteractionFlags(Qt::TextSelectableByMouse);
  LblAviso->hide();

  // The reader first: without it nothing else can be asked of the file.
  const TLeitorDados leitor = LeitorDe(formato_);
  bool temLeitor = true;
  if (!leitor.pacoteR.empty() && consulta) {
    try {
      const auto r = consulta(CodigoPacoteInstalado(leitor.pacoteR));
      temLeitor = !r.empty() && r[0] == "TRUE";
    } catch (const std::exception&) {
      temLeitor = false;
    }
    if (!temLeitor) {
      QString motivo = QStringLiteral("Para abrir arquivos %1 é preciso o pacote R %2, que não está instalado")
                           .arg(Extensao(caminho), ParaQString(leitor.pacoteR));
      motivo += leitor.pacoteDebian.empty()
                    ? QStringLiteral(" (no R: install.packages(\"%1\")).").arg(ParaQString(leitor.pacoteR))
                    : QStringLiteral(" (no Debian: pacote %1).").arg(ParaQString(leitor.pacoteDebian));
      Impedir(motivo);
    }
  }

  switch (formato_) {
    case TFormatoDados::Texto: {
      QFile f(arquivo);
      if (f.open(QIODevice::ReadOnly)) inicio_ = f.read(BytesDeteccao).toStdString();
      const TOpcoesTexto o = DetectarTexto(inicio_, ::Extensao(caminho));
      CmbSeparador->setCurrentIndex(CmbSeparador->findData(QChar(o.separador)));
      CmbDecimal->setCurrentIndex(CmbDecimal->findData(QChar(o.decimal)));
      ChkCabecalho->setChecked(o.cabecalho);
      CmbCodificacao->setCurrentIndex(CmbCodificacao->findData(static_cast<int>(o.codificacao)));
      formulario->addRow(QStringLiteral("Separador:"), CmbSeparador);
      formulario->addRow(QStringLiteral("Decimal:"), CmbDecimal);
      formulario->addRow(QStringLiteral("Codificação:"), CmbCodificacao);
      formulario->addRow(ChkCabecalho);
      layout->addWidget(new QLabel(QStringLiteral("Primeiras linhas:"), this));
      layout->addWidget(TblPrevia, 1);
      for (QComboBox* c : {CmbSeparador, CmbDecimal, CmbCodificacao})
        connect(c, &QComboBox::currentIndexChanged, this, &TFrmAbrirDados::MostrarPrevia);
      connect(ChkCabecalho, &QCheckBox::toggled, this, &TFrmAbrirDados::MostrarPrevia);
      MostrarPrevia();
      break;
    }
    case TFormatoDados::Excel:
    case TFormatoDados::Ods:
      formulario->addRow(QStringLiteral("Planilha:"), CmbPlanilha);
      if (temLeitor && consulta) {
        try {
          for (const auto& p : consulta(CodigoPlanilhas(caminho, formato_)))
            if (p) CmbPlanilha->addItem(ParaQString(*p), ParaQString(*p));
        } catch (const std::exception&) {
          // The load says why, in R's words.
        }
      }
      if (CmbPlanilha->count() == 0) CmbPlanilha->addItem(QStringLiteral("(a primeira)"), QString());
      break;
    case TFormatoDados::RData:
      formulario->addRow(QStringLiteral("Conjunto de dados:"), CmbObjeto);
      if (consulta) {
        try {
          for (const auto& o : consulta(CodigoObjetosRData(caminho)))
            if (o) CmbObjeto->addItem(ParaQString(*o), ParaQString(*o));
          if (CmbObjeto->count() == 0) Impedir(QStringLiteral("O arquivo não contém nenhum data frame."));
        } catch (const std::exception& e) {
          Impedir(QStringLiteral("O R não conseguiu ler o arquivo: ") + MotivoR(e));
        }
        // The object's own name is the natural name in R.
        if (CmbObjeto->count() > 0) EdtNome->setText(ParaQString(NomeRValido(DeQString(CmbObjeto->currentText()))));
        connect(CmbObjeto, &QComboBox::currentTextChanged, this,
                [this](const QString& t) { EdtNome->setText(ParaQString(NomeRValido(DeQString(t)))); });
      }
      break;
    case TFormatoDados::Desconhecido:
      Impedir(QStringLiteral("O Ondrix não conhece este tipo de arquivo (%1).").arg(Extensao(caminho)));
      break;
    default:
      break;
  }
  // The controls this kind of file does not use are in no layout: without this they would be
  // drawn in the dialog's corner, over the file's name.
  for (QWidget* w : std::initializer_list<QWidget*>{CmbPlanilha, CmbObjeto, CmbSeparador, CmbDecimal,
                                                    CmbCodificacao, ChkCabecalho, TblPrevia})
    if (formulario->indexOf(w) < 0 && layout->indexOf(w) < 0) w->hide();

  layout->addWidget(LblAviso);
  Botoes = new QDialogButtonBox(this);
  QPushButton* abrir = Botoes->addButton(QStringLiteral("Abrir"), QDialogButtonBox::AcceptRole);
  abrir->setObjectName(QStringLiteral("BtnAbrir"));
  abrir->setDefault(true);
  abrir->setEnabled(impedimento_.isEmpty());
  Botoes->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
  connect(Botoes, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Botoes, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(Botoes);
}

void TFrmAbrirDados::Impedir(const QString& motivo) {
  impedimento_ = motivo;
  LblAviso->setText(motivo);
  LblAviso->show();
}

TOpcoesTexto TFrmAbrirDados::Opcoes() const {
  TOpcoesTexto o;
  o.separador = static_cast<char>(CmbSeparador->currentData().toChar().unicode());
  o.decimal = static_cast<char>(CmbDecimal->currentData().toChar().unicode());
  o.cabecalho = ChkCabecalho->isChecked();
  o.codificacao = static_cast<TOpcoesTexto::TCodificacao>(CmbCodificacao->currentData().toInt());
  return o;
}

void TFrmAbrirDados::MostrarPrevia() {
  const TOpcoesTexto o = Opcoes();
  const auto registros = DividirRegistros(inicio_, o, LinhasPrevia + 1);
  size_t colunas = 0;
  for (const auto& r : registros) colunas = std::max(colunas, r.size());
  TblPrevia->clear();
  TblPrevia->setColumnCount(static_cast<int>(colunas));
  const size_t primeira = o.cabecalho && !registros.empty() ? 1 : 0;
  TblPrevia->setRowCount(static_cast<int>(registros.size() - primeira));
  QStringList cabecalhos;
  for (size_t j = 0; j < colunas; ++j)
    cabecalhos << (primeira && j < registros[0].size() ? ParaQString(registros[0][j]) : QStringLiteral("V%1").arg(j + 1));
  TblPrevia->setHorizontalHeaderLabels(cabecalhos);
  for (size_t i = primeira; i < registros.size(); ++i)
    for (size_t j = 0; j < registros[i].size(); ++j)
      TblPrevia->setItem(static_cast<int>(i - primeira), static_cast<int>(j), new QTableWidgetItem(ParaQString(registros[i][j])));
  TblPrevia->resizeColumnsToContents();
}

TPedidoCarga TFrmAbrirDados::Pedido() const {
  TPedidoCarga p;
  p.caminho = caminho_;
  p.formato = formato_;
  p.nome = NomeRValido(DeQString(EdtNome->text()));
  if (formato_ == TFormatoDados::Texto) p.texto = Opcoes();
  p.planilha = DeQString(CmbPlanilha->currentData().toString());
  p.objeto = DeQString(CmbObjeto->currentData().toString());
  return p;
}
