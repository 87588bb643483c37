#pragma once
// The application object. Its notify is the program's application-wide error handler: an
// error raised by any event handler is shown in an error box and the program goes on.
// From its creation on, Qt's own dialogs and buttons speak Portuguese.
#include <QApplication>
#include <string>

class TAplicacao : public QApplication {
  Q_OBJECT
 public:
  TAplicacao(int& argc, char** argv);

  bool notify(QObject* receptor, QEvent* evento) override;

  // The error box ("Ondrix", the error's message); returns when it is dismissed.
  static void MostrarErro(const std::string& mensagem);
};
