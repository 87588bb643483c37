#include "Aplicacao.h"

#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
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
  } catch (const TErroComAcao& erro) {
    MostrarErro(erro);
    return false;
  } catch (const std::exception& erro) {
    MostrarErro(erro.what());
    return false;
  }
}

void TAplicacao::MostrarErro(const TErroComAcao& erro) {
  QMessageBox caixa(QMessageBox::Critical, QStringLiteral("Ondrix"), ParaQString(erro.what()), QMessageBox::NoButton,
                    activeWindow());
  QPushButton* acao = caixa.addButton(erro.Rotulo, QMessageBox::AcceptRole);
  caixa.setDefaultButton(caixa.addButton(QMessageBox::Ok));
  caixa.exec();
  // Not from inside this handler: what the action raises goes through notify like any error.
  if (caixa.clickedButton() == acao && erro.Contexto) QTimer::singleShot(0, erro.Contexto.data(), erro.Acao);
}

void TAplicacao::MostrarErro(const std::string& mensagem) {
  QMessageBox::critical(activeWindow(), QStringLiteral("Ondrix"),
                        ParaQString(mensagem));
}
