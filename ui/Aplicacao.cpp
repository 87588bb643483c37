#include "Aplicacao.h"

#include <QMessageBox>
#include <exception>

TAplicacao::TAplicacao(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Ondrix"));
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
                        QString::fromLocal8Bit(mensagem.data(), static_cast<qsizetype>(mensagem.size())));
}
