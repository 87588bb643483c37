#include "ProgressoR.h"

#include <poll.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include "STATCONNECTORSRVLib_TLB.h"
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

void TFrmProgressoR::closeEvent(QCloseEvent* evento) { evento->ignore(); }

TExecucaoR::TExecucaoR(IStatConnector* servidor, QString nome, QWidget* dono, TTemposExecucao tempos)
    : servidor_(servidor), nome_(std::move(nome)), dono_(dono), tempos_(tempos) {
  relogio_.start();
  if (servidor_) servidor_->SetWaiter([this](int fd) { Esperar(fd); });
}

TExecucaoR::~TExecucaoR() {
  if (servidor_) servidor_->SetWaiter(nullptr);
}

void TExecucaoR::Esperar(int fd) {
  const qint64 agora = relogio_.elapsed();
  if (!janela_ && agora >= tempos_.atrasoJanelaMs) MostrarJanela();
  if (janela_) {
    janela_->MostrarTempo(agora);
    if (interrompida_ && !encerrada_ && agora - interrompidaEm_ >= tempos_.prazoInterrupcaoMs &&
        janela_->BtnEncerrar()->isHidden())
      janela_->OferecerEncerrar();
  }

  pollfd p{fd, POLLIN, 0};
  // While output streams in, take it first, but keep the windows painting every few ms.
  if (agora - ultimosEventos_ < 15 && poll(&p, 1, 0) > 0) return;
  ultimosEventos_ = agora;
  // An error a handler raises here is shown by the application object's notify, which
  // catches it where it is raised, so nothing unwinds through the connector's wait.
  QCoreApplication::processEvents(janela_ ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
  if (encerrada_) return;  // the channel is closed now
  poll(&p, 1, 20);
}

void TExecucaoR::MostrarJanela() {
  janela_ = std::make_unique<TFrmProgressoR>(nome_, dono_.data());
  janela_->setWindowModality(Qt::ApplicationModal);
  QObject::connect(janela_->BtnInterromper(), &QPushButton::clicked, [this] { Interromper(); });
  QObject::connect(janela_->BtnEncerrar(), &QPushButton::clicked, [this] { Encerrar(); });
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
}

void TExecucaoR::Interromper() {
  if (encerrada_) return;
  if (!interrompida_) interrompidaEm_ = relogio_.elapsed();
  interrompida_ = true;
  if (servidor_) servidor_->Interrupt();
  if (janela_) janela_->MostrarInterrompendo();
}

void TExecucaoR::Encerrar() {
  if (encerrada_) return;
  encerrada_ = true;
  if (servidor_) servidor_->Kill();
  if (janela_) {
    janela_->BtnEncerrar()->setEnabled(false);
    janela_->BtnInterromper()->setEnabled(false);
  }
}
