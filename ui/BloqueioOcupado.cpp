#include "BloqueioOcupado.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QWidget>

#include "SessaoR.h"

TBloqueioOcupado::TBloqueioOcupado(TSessaoR& sessao, QWidget& janela) : QObject(&janela), janela_(janela) {
  connect(&sessao, &TSessaoR::OcupadaMudou, this, &TBloqueioOcupado::Bloquear);
  if (sessao.Ocupada()) Bloquear(true);
}

TBloqueioOcupado::~TBloqueioOcupado() {
  if (bloqueada_) qApp->removeEventFilter(this);
}

void TBloqueioOcupado::Bloquear(bool bloquear) {
  if (bloquear == bloqueada_) return;
  bloqueada_ = bloquear;
  if (bloquear) {
    // A menu's own action only opens its menu, whose items are disabled here like the rest.
    for (QAction* acao : janela_.findChildren<QAction*>())
      if (acao->isEnabled() && !acao->menu()) {
        acao->setEnabled(false);
        desativadas_.emplace_back(acao);
      }
    // On the application, so input posted straight to a widget is seen too.
    qApp->installEventFilter(this);
  } else {
    qApp->removeEventFilter(this);
    for (const QPointer<QAction>& acao : desativadas_)
      if (acao) acao->setEnabled(true);
    desativadas_.clear();
  }
}

bool TBloqueioOcupado::eventFilter(QObject* alvo, QEvent* evento) {
  switch (evento->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Drop:
    case QEvent::Close:
      break;
    default:
      return false;
  }
  auto* widget = qobject_cast<QWidget*>(alvo);
  if (!widget || widget->window() != &janela_) return false;
  // A close event counts as accepted unless ignored: closing the window would release R.
  evento->ignore();
  return true;
}
