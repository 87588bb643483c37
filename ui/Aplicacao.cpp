#include "Aplicacao.h"

#include <QLocale>
#include <QMessageBox>
#include <exception>

#include "TextoQt.h"
#include "Traducoes.h"

TAplicacao::TAplicacao(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Ondrix"));
  InstalarTraducoes(*this, QLocale::system());
}

bool TAplicacao::notify(QObject* receptor, QEvent* evento) {
  // Qt does not catch what a handler raises; without this the error would end the program.
  try {
    return QApplication::notify(receptor, evento);
  } catch (const std::exception& erro) {
    MostrarErro(erro.what());
    return false;
  }
}

void TAplicacao::MostrarErro(const std::string& mensagem) {
  QMessageBox::critical(activeWindow(), QStringLiteral("Ondrix"),
                        ParaQString(mensagem));
}
