#pragma once
// While the session runs a command, nothing in a window may start another: its actions are
// disabled (a trigger, a shortcut or a menu item does nothing) and user input addressed to any
// of its widgets is dropped (buttons of the side bar and of the documentation panel, and any
// control added later, with no check of its own). The progress window is a window of its own
// and keeps its input.
#include <QObject>
#include <QPointer>
#include <vector>

class QAction;
class QWidget;
class TSessaoR;

class TBloqueioOcupado : public QObject {
  Q_OBJECT

 public:
  // Follows `sessao` for `janela` and everything inside it, for as long as both live.
  TBloqueioOcupado(TSessaoR& sessao, QWidget& janela);
  ~TBloqueioOcupado() override;

  bool Bloqueada() const { return bloqueada_; }

 protected:
  bool eventFilter(QObject* alvo, QEvent* evento) override;

 private:
  void Bloquear(bool bloquear);

  QWidget& janela_;
  bool bloqueada_ = false;
  std::vector<QPointer<QAction>> desativadas_;  // what Bloquear disabled, and nothing else
};
