#pragma once
// While R runs a command: the wait the connector calls instead of blocking, and the small
// window that appears after a moment naming what runs, with the time taken and "Interromper";
// when R ignores the interrupt, "Encerrar o R".
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <memory>
#include <string>

class IStatConnector;
class QLabel;
class QPushButton;
namespace Ui {
class TFrmProgressoR;
}

class TFrmProgressoR : public QDialog {
  Q_OBJECT

 public:
  explicit TFrmProgressoR(const QString& nome, QWidget* parent = nullptr);
  ~TFrmProgressoR() override;

  void MostrarTempo(qint64 milissegundos);
  // After "Interromper": R was asked to stop.
  void MostrarInterrompendo();
  // R did not stop: offer to end it.
  void OferecerEncerrar();

  QLabel* lblExecutando() const;
  QLabel* lblTempo() const;
  QLabel* lblAviso() const;
  QPushButton* BtnInterromper() const;
  QPushButton* BtnEncerrar() const;

 public slots:
  // Escape or the window's close box must not hide it while R still runs.
  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* evento) override;

 private:
  std::unique_ptr<Ui::TFrmProgressoR> ui_;
};

struct TTemposExecucao {
  int atrasoJanelaMs = 700;         // the window appears only for commands that take a while
  int prazoInterrupcaoMs = 3000;    // after "Interromper", how long R has before "Encerrar o R"
};

// One command in flight, from construction to destruction: installs itself as the server's
// waiter, shows the window when the command takes long, and interrupts or ends R on request.
// While the window is hidden only events that are not user input are processed, so the main
// window keeps painting and shows output but takes no clicks; once shown, the window is
// application-modal, so its buttons are the only input that gets through.
class TExecucaoR {
 public:
  // `servidor` may be null (nothing in R to wait for); `dono` is the window the progress
  // window centres on.
  TExecucaoR(IStatConnector* servidor, QString nome, QWidget* dono, TTemposExecucao tempos = {});
  ~TExecucaoR();
  TExecucaoR(const TExecucaoR&) = delete;
  TExecucaoR& operator=(const TExecucaoR&) = delete;

  // The waiter: returns when `fd` is readable or after a few tens of milliseconds.
  void Esperar(int fd);

  void Interromper();
  void Encerrar();

  bool Interrompida() const { return interrompida_; }
  bool Encerrada() const { return encerrada_; }
  // The progress window, null until it has appeared.
  TFrmProgressoR* Janela() const { return janela_.get(); }

 private:
  void MostrarJanela();

  IStatConnector* servidor_;
  QString nome_;
  QPointer<QWidget> dono_;
  TTemposExecucao tempos_;
  QElapsedTimer relogio_;
  qint64 interrompidaEm_ = -1;
  qint64 ultimosEventos_ = -1000;
  bool interrompida_ = false;
  bool encerrada_ = false;
  // A child of `dono` (a transient window over it); this object always ends before `dono`.
  std::unique_ptr<TFrmProgressoR> janela_;
};
