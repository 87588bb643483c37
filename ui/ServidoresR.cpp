#include "ServidoresR.h"

#include <algorithm>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "Gravacao.h"
#include "TextoQt.h"
#include "uDefOndrix.h"

QString ArquivoServidores() { return ParaQString(PastaConfiguracao + "servidores.json"); }

std::vector<TServidorSalvo> LerServidores(const QString& arquivo) {
  std::vector<TServidorSalvo> r;
  QFile f(arquivo);
  // A list is a few hundred bytes; anything far larger is not one.
  if (!f.open(QIODevice::ReadOnly) || f.size() > (1 << 20)) return r;
  const QJsonDocument d = QJsonDocument::fromJson(f.readAll());
  for (const QJsonValue& v : d.object().value(QStringLiteral("servidores")).toArray()) {
    const QJsonObject o = v.toObject();
    TServidorSalvo s;
    s.nome = o.value(QStringLiteral("nome")).toString();
    s.host = o.value(QStringLiteral("host")).toString();
    s.porta = o.value(QStringLiteral("porta")).toInt(6311);
    s.tls = o.value(QStringLiteral("tls")).toBool(true);
    s.arquivoCa = o.value(QStringLiteral("certificados")).toString();
    s.usuario = o.value(QStringLiteral("usuario")).toString();
    if (s.host.isEmpty() || s.porta <= 0 || s.porta > 65535) continue;
    if (s.nome.isEmpty()) s.nome = s.host;
    r.push_back(s);
  }
  return r;
}

void GravarServidores(const QString& arquivo, const std::vector<TServidorSalvo>& servidores) {
  QJsonArray lista;
  for (const auto& s : servidores)
    lista.append(QJsonObject{{QStringLiteral("nome"), s.nome},
                             {QStringLiteral("host"), s.host},
                             {QStringLiteral("porta"), s.porta},
                             {QStringLiteral("tls"), s.tls},
                             {QStringLiteral("certificados"), s.arquivoCa},
                             {QStringLiteral("usuario"), s.usuario}});
  const QByteArray texto = QJsonDocument(QJsonObject{{QStringLiteral("servidores"), lista}}).toJson();
  GravarArquivo(DeQString(arquivo), std::string_view(texto.constData(), static_cast<size_t>(texto.size())));
}

TOpcoesServidorRserve OpcoesDe(const TServidorSalvo& s, const QString& senha, std::function<bool()> confirmar) {
  TOpcoesServidorRserve o;
  o.host = DeQString(s.host);
  o.porta = s.porta;
  o.tls = s.tls;
  o.arquivoCa = DeQString(s.arquivoCa);
  o.usuario = DeQString(s.usuario);
  o.senha = DeQString(senha);
  o.confirmarSenhaInsegura = std::move(confirmar);
  return o;
}

QString ChaveSenha(const TServidorSalvo& s) {
  return QStringLiteral("%1 (%2@%3:%4)").arg(s.nome, s.usuario, s.host).arg(s.porta);
}

TDlgSenhaServidor::TDlgSenhaServidor(const TServidorSalvo& s, const TPedidoSenha& pedido, QWidget* dono) : QDialog(dono) {
  setObjectName(QStringLiteral("DlgSenhaServidor"));
  setWindowTitle(QStringLiteral("Conectar a ") + s.nome);
  EdtSenha = new QLineEdit(this);
  EdtSenha->setEchoMode(QLineEdit::Password);
  ChkLembrar = new QCheckBox(QStringLiteral("Lembrar a senha"), this);
  ChkLembrar->setToolTip(QStringLiteral("Guarda a senha no cofre de senhas do sistema, não em um arquivo."));
  ChkLembrar->setVisible(pedido.podeLembrar);
  LblAviso = new QLabel(pedido.aviso, this);
  LblAviso->setWordWrap(true);
  LblAviso->setVisible(!pedido.aviso.isEmpty());
  auto* fim = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* tudo = new QVBoxLayout(this);
  tudo->addWidget(LblAviso);
  tudo->addWidget(new QLabel(QStringLiteral("Senha de %1 em %2:%3:").arg(s.usuario, s.host).arg(s.porta), this));
  tudo->addWidget(EdtSenha);
  tudo->addWidget(ChkLembrar);
  tudo->addWidget(fim);
  connect(fim, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(fim, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Wide enough for the title, which names the server, beside the window manager's buttons.
  setMinimumWidth(std::clamp(fontMetrics().horizontalAdvance(windowTitle()) + 160, 360, 640));
  EdtSenha->setFocus();
}

TSenhaDada TDlgSenhaServidor::Dada() const { return {EdtSenha->text(), !ChkLembrar->isHidden() && ChkLembrar->isChecked()}; }

TDlgServidoresR::TDlgServidoresR(std::vector<TServidorSalvo> servidores, TAcessoPasta acesso, QWidget* dono)
    : QDialog(dono), servidores_(std::move(servidores)) {
  setWindowTitle(QStringLiteral("Servidores R"));
  setObjectName(QStringLiteral("DlgServidoresR"));
  Lista = new QListWidget(this);
  Lista->setObjectName(QStringLiteral("Lista"));
  EdtNome = new QLineEdit(this);
  EdtHost = new QLineEdit(this);
  EdtPorta = new QSpinBox(this);
  EdtPorta->setRange(1, 65535);
  ChkTls = new QCheckBox(QStringLiteral("Conexão segura (TLS)"), this);
  OptCaSistema = new QRadioButton(QStringLiteral("Certificados do sistema"), this);
  OptCaArquivo = new QRadioButton(QStringLiteral("Certificado deste arquivo:"), this);
  EdtCa = new QLineEdit(this);
  BtnEscolherCa = new QPushButton(QStringLiteral("Escolher…"), this);
  EdtUsuario = new QLineEdit(this);
  BtnNovo = new QPushButton(QStringLiteral("Novo"), this);
  BtnExcluir = new QPushButton(QStringLiteral("Excluir"), this);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Nome:"), EdtNome);
  form->addRow(QStringLiteral("Servidor:"), EdtHost);
  form->addRow(QStringLiteral("Porta:"), EdtPorta);
  form->addRow(QString(), ChkTls);
  form->addRow(QString(), OptCaSistema);
  auto* linhaCa = new QHBoxLayout;
  linhaCa->addWidget(OptCaArquivo);
  linhaCa->addWidget(EdtCa, 1);
  linhaCa->addWidget(BtnEscolherCa);
  form->addRow(QString(), linhaCa);
  form->addRow(QStringLiteral("Usuário:"), EdtUsuario);
  form->addRow(QString(), new QLabel(QStringLiteral("A senha é pedida ao conectar; com \"Lembrar a senha\" fica no cofre "
                                                    "de senhas do sistema, nunca num arquivo."),
                                     this));

  auto* esquerda = new QVBoxLayout;
  esquerda->addWidget(Lista, 1);
  auto* botoes = new QHBoxLayout;
  botoes->addWidget(BtnNovo);
  botoes->addWidget(BtnExcluir);
  esquerda->addLayout(botoes);
  auto* corpo = new QHBoxLayout;
  corpo->addLayout(esquerda);
  corpo->addLayout(form, 1);
  auto* fim = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* tudo = new QVBoxLayout(this);
  tudo->addLayout(corpo, 1);
  tudo->addWidget(fim);

  const bool leitura = acesso == TAcessoPasta::SomenteLeitura;
  if (leitura) {
    tudo->insertWidget(0, new QLabel(QStringLiteral("Somente leitura: a lista não pode ser alterada."), this));
    fim->button(QDialogButtonBox::Ok)->setEnabled(false);
    BtnNovo->setEnabled(false);
    BtnExcluir->setEnabled(false);
  }
  for (const auto& s : servidores_) Lista->addItem(s.nome);
  connect(Lista, &QListWidget::currentRowChanged, this, [this](int i) { Mostrar(i); });
  for (QLineEdit* e : {EdtNome, EdtHost, EdtUsuario, EdtCa})
    connect(e, &QLineEdit::textEdited, this, [this] { Guardar(); });
  connect(EdtPorta, &QSpinBox::valueChanged, this, [this] { Guardar(); });
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{ChkTls, OptCaSistema, OptCaArquivo})
    connect(b, &QAbstractButton::toggled, this, [this] { Guardar(); });
  connect(BtnEscolherCa, &QPushButton::clicked, this, [this] {
    const QString f = QFileDialog::getOpenFileName(this, QStringLiteral("Certificado do servidor"), QString(),
                                                   QStringLiteral("Certificados (*.pem *.crt *.cer);;Todos (*)"));
    if (f.isEmpty()) return;
    EdtCa->setText(f);
    OptCaArquivo->setChecked(true);
    Guardar();
  });
  connect(BtnNovo, &QPushButton::clicked, this, [this] {
    TServidorSalvo s;
    s.nome = QStringLiteral("Novo servidor");
    s.host = QStringLiteral("localhost");
    servidores_.push_back(s);
    Lista->addItem(s.nome);
    Lista->setCurrentRow(static_cast<int>(servidores_.size()) - 1);
    EdtHost->setFocus();
  });
  connect(BtnExcluir, &QPushButton::clicked, this, [this] {
    const int i = Lista->currentRow();
    if (i < 0 || i >= static_cast<int>(servidores_.size())) return;
    servidores_.erase(servidores_.begin() + i);
    atual_ = -1;
    delete Lista->takeItem(i);
    Mostrar(Lista->currentRow());
  });
  connect(fim, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(fim, &QDialogButtonBox::rejected, this, &QDialog::reject);
  if (!servidores_.empty()) Lista->setCurrentRow(0);
  Mostrar(Lista->currentRow());
  resize(640, 320);
}

void TDlgServidoresR::Mostrar(int i) {
  carregando_ = true;
  atual_ = i >= 0 && i < static_cast<int>(servidores_.size()) ? i : -1;
  const TServidorSalvo s = atual_ >= 0 ? servidores_[static_cast<size_t>(atual_)] : TServidorSalvo{};
  for (QWidget* w : std::initializer_list<QWidget*>{EdtNome, EdtHost, EdtPorta, ChkTls, OptCaSistema, OptCaArquivo, EdtCa,
                                                    BtnEscolherCa, EdtUsuario, BtnExcluir})
    w->setEnabled(atual_ >= 0);
  EdtNome->setText(s.nome);
  EdtHost->setText(s.host);
  EdtPorta->setValue(s.porta);
  ChkTls->setChecked(s.tls);
  OptCaSistema->setChecked(s.arquivoCa.isEmpty());
  OptCaArquivo->setChecked(!s.arquivoCa.isEmpty());
  EdtCa->setText(s.arquivoCa);
  EdtUsuario->setText(s.usuario);
  carregando_ = false;
}

void TDlgServidoresR::Guardar() {
  if (carregando_ || atual_ < 0) return;
  TServidorSalvo& s = servidores_[static_cast<size_t>(atual_)];
  s.nome = EdtNome->text().trimmed();
  s.host = EdtHost->text().trimmed();
  s.porta = EdtPorta->value();
  s.tls = ChkTls->isChecked();
  s.arquivoCa = OptCaArquivo->isChecked() ? EdtCa->text().trimmed() : QString();
  s.usuario = EdtUsuario->text().trimmed();
  OptCaSistema->setEnabled(s.tls);
  OptCaArquivo->setEnabled(s.tls);
  EdtCa->setEnabled(s.tls);
  BtnEscolherCa->setEnabled(s.tls);
  if (QListWidgetItem* item = Lista->item(atual_)) item->setText(s.nome.isEmpty() ? s.host : s.nome);
}
