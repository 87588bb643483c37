#pragma once
// The application object. Its notify is the program's application-wide error handler: an
// error raised by any event handler is shown in an error box and the program goes on.
// From its creation on, Qt's own dialogs and buttons speak Portuguese.
#include <QApplication>
#include <QPointer>
#include <QString>
#include <functional>
#include <stdexcept>
#include <string>

// An error whose box offers one way out beside "OK" ("Conectar e executar"). Chosen, `acao`
// runs from the event loop once the box is gone, if `contexto` still exists.
class TErroComAcao : public std::runtime_error {
 public:
  TErroComAcao(const std::string& mensagem, QString rotulo, QObject* contexto, std::function<void()> acao)
      : std::runtime_error(mensagem), Rotulo(std::move(rotulo)), Contexto(contexto), Acao(std::move(acao)) {}
  QString Rotulo;
  QPointer<QObject> Contexto;
  std::function<void()> Acao;
};

class TAplicacao : public QApplication {
  Q_OBJECT
 public:
  TAplicacao(int& argc, char** argv);

  bool notify(QObject* receptor, QEvent* evento) override;

  // The error box ("Ondrix", the error's message); returns when it is dismissed.
  static void MostrarErro(const std::string& mensagem);
  // The same box with the error's own button; runs its action if that was chosen.
  static void MostrarErro(const TErroComAcao& erro);
};
