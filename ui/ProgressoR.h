#pragma once
// While R runs a command: the small window that appears after a moment naming what runs, with
// the time taken and "Interromper"; when R ignores the interrupt, "Encerrar o R".
#include <QDialog>
#include <QPointer>
#include <memory>

class TSessaoR;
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
  // A server whose R cannot be interrupted from here: the only way out is to drop it.
  void OferecerDesconectar();
  // The wait is R's release: it ends by itself within a few seconds; ending R is offered at once.
  void MostrarLiberacao();
  // R waits for the user's answer to a question of the run (its dialog is over this window).
  void MostrarPergunta(bool esperando);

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

// The progress window of one command in flight, from construction to destruction: shows the
// window when the session's wait has lasted a while, and interrupts or ends R on request. Once
// shown, the window is application-modal and the session's wait lets user input through, so
// its buttons are the only input that gets anywhere.
class TExecucaoR {
 public:
  // `dono` is the window the progress window centres on; `liberacao`: the wait is R's release.
  TExecucaoR(TSessaoR& sessao, QString nome, QWidget* dono, TTemposExecucao tempos = {}, bool liberacao = false);
  ~TExecucaoR();
  TExecucaoR(const TExecucaoR&) = delete;
  TExecucaoR& operator=(const TExecucaoR&) = delete;

  // One round of the session's wait, `ms` after the command began.
  void Aguardando(qint64 ms);

  void Interromper();
  void Encerrar();
  // R asks the user: the window shows at once, saying that R waits for the answer; the window,
  // the question's dialog's parent. After the answer, back to the run's own state.
  TFrmProgressoR* MostrarPergunta();
  void PerguntaRespondida();

  bool Interrompida() const;
  bool Encerrada() const;
  // The progress window, null until it has appeared.
  TFrmProgressoR* Janela() const { return janela_.get(); }

 private:
  void MostrarJanela();

  TSessaoR& sessao_;
  QString nome_;
  QPointer<QWidget> dono_;
  TTemposExecucao tempos_;
  bool liberacao_;
  QMetaObject::Connection ligacao_;
  qint64 agora_ = 0;
  qint64 interrompidaEm_ = -1;
  // A child of `dono` (a transient window over it); this object always ends before `dono`.
  std::unique_ptr<TFrmProgressoR> janela_;
};
