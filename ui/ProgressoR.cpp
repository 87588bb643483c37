#include "ProgressoR.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

#include "SessaoR.h"
#include "ui_ProgressoR.h"

TFrmProgressoR::TFrmProgressoR(const QString& nome, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFrmProgressoR>()) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  ui_->lblExecutando->setText(QStringLiteral("Executando: ") + nome);
  MostrarTempo(0);
}

TFrmProgressoR::~TFrmProgressoR() = default;

QLabel* TFrmProgressoR::lblExecutando() const { return ui_->lblExecutando; }
QLabel* TFrmProgressoR::lblTempo() const { return ui_->lblTempo; }
QLabel* TFrmProgressoR::lblAviso() const { return ui_->lblAviso; }
QPushButton* TFrmProgressoR::BtnInterromper() const { return ui_->BtnInterromper; }
QPushButton* TFrmProgressoR::BtnEncerrar() const { return ui_->BtnEncerrar; }

void TFrmProgressoR::MostrarTempo(qint64 milissegundos) {
  const qint64 s = milissegundos / 1000;
  const QString texto = s >= 3600 ? QStringLiteral("%1:%2:%3")
                                        .arg(s / 3600)
                                        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                                        .arg(s % 60, 2, 10, QLatin1Char('0'))
                                  : QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
  const QString rotulo = QStringLiteral("Tempo decorrido: ") + texto;
  if (ui_->lblTempo->text() != rotulo) ui_->lblTempo->setText(rotulo);
}

void TFrmProgressoR::MostrarInterrompendo() {
  ui_->BtnInterromper->setEnabled(false);
  ui_->lblAviso->setText(QStringLiteral("Interrompendo o R…"));
  ui_->lblAviso->show();
}

void TFrmProgressoR::OferecerEncerrar() {
  ui_->lblAviso->setText(
      QStringLiteral("O R não atendeu à interrupção. Encerrar o R termina esta sessão dele; "
                     "depois, \"Conectar\" inicia outra."));
  ui_->lblAviso->show();
  ui_->BtnEncerrar->show();
  adjustSize();
}

void TFrmProgressoR::OferecerDesconectar() {
  ui_->BtnInterromper->setEnabled(false);
  ui_->lblAviso->setText(
      QStringLiteral("Este servidor não pode ser interrompido daqui. \"Desconectar\" fecha a conexão com ele; "
                     "o comando em curso se perde, e \"Conectar\" abre outra sessão."));
  ui_->lblAviso->show();
  ui_->BtnEncerrar->setText(QStringLiteral("Desconectar"));
  ui_->BtnEncerrar->show();
  adjustSize();
}

void TFrmProgressoR::MostrarLiberacao() {
  ui_->lblExecutando->setText(QStringLiteral("Encerrando o R…"));
  ui_->lblAviso->setText(
      QStringLiteral("O R não respondeu ao pedido de fechar. Se não responder em alguns segundos, "
                     "ele é encerrado à força; \"Encerrar o R\" o encerra agora."));
  ui_->lblAviso->show();
  ui_->BtnInterromper->hide();
  ui_->BtnEncerrar->show();
  adjustSize();
}

void TFrmProgressoR::MostrarPergunta(bool esperando) {
  if (esperando) {
    ui_->lblAviso->setText(QStringLiteral("O R está esperando pela resposta do usuário."));
    ui_->lblAviso->show();
  } else if (ui_->BtnInterromper->isEnabled()) {
    ui_->lblAviso->hide();
  }
  adjustSize();
}

void TFrmProgressoR::closeEvent(QCloseEvent* evento) { evento->ignore(); }

TExecucaoR::TExecucaoR(TSessaoR& sessao, QString nome, QWidget* dono, TTemposExecucao tempos, bool liberacao)
    : sessao_(sessao), nome_(std::move(nome)), dono_(dono), tempos_(tempos), liberacao_(liberacao) {
  ligacao_ = QObject::connect(&sessao_, &TSessaoR::Aguardando, [this](qint64 ms) { Aguardando(ms); });
}

TExecucaoR::~TExecucaoR() {
  QObject::disconnect(ligacao_);
  sessao_.AceitarEntrada(false);
}

bool TExecucaoR::Interrompida() const { return sessao_.Interrompida(); }
bool TExecucaoR::Encerrada() const { return sessao_.Encerrada(); }

void TExecucaoR::Aguardando(qint64 ms) {
  agora_ = ms;
  if (!janela_ && ms >= tempos_.atrasoJanelaMs) MostrarJanela();
  if (!janela_) return;
  janela_->MostrarTempo(ms);
  if (Interrompida() && !Encerrada() && ms - interrompidaEm_ >= tempos_.prazoInterrupcaoMs &&
      janela_->BtnEncerrar()->isHidden())
    janela_->OferecerEncerrar();
}

void TExecucaoR::MostrarJanela() {
  janela_ = std::make_unique<TFrmProgressoR>(nome_, dono_.data());
  janela_->setWindowModality(Qt::ApplicationModal);
  QObject::connect(janela_->BtnInterromper(), &QPushButton::clicked, [this] { Interromper(); });
  QObject::connect(janela_->BtnEncerrar(), &QPushButton::clicked, [this] { Encerrar(); });
  if (liberacao_) janela_->MostrarLiberacao();
  janela_->adjustSize();
  // Placed by hand: with no window manager (Xvfb) it would open at the screen's corner.
  if (dono_) {
    QRect area = janela_->frameGeometry();
    area.moveCenter(dono_->frameGeometry().center());
    janela_->move(area.topLeft());
  }
  janela_->show();
  janela_->raise();
  janela_->activateWindow();
  sessao_.AceitarEntrada(true);
}

TFrmProgressoR* TExecucaoR::MostrarPergunta() {
  if (!janela_) MostrarJanela();
  janela_->MostrarPergunta(true);
  return janela_.get();
}

void TExecucaoR::PerguntaRespondida() {
  if (janela_ && !Interrompida()) janela_->MostrarPergunta(false);
}

void TExecucaoR::Interromper() {
  if (Encerrada()) return;
  TRConnector* conector = sessao_.Conector();
  IControleServidor* controle = conector ? conector->Controle() : nullptr;
  if (controle && !controle->PodeInterromper()) {
    if (janela_) janela_->OferecerDesconectar();
    return;
  }
  if (!Interrompida()) interrompidaEm_ = agora_;
  sessao_.Interromper();
  if (janela_) janela_->MostrarInterrompendo();
}

void TExecucaoR::Encerrar() {
  if (Encerrada()) return;
  sessao_.Encerrar();
  if (janela_) {
    janela_->BtnEncerrar()->setEnabled(false);
    janela_->BtnInterromper()->setEnabled(false);
  }
}
