/*
 * Shows a modal warning box about a folder in use and turns the button pressed into a yes or no
 * for the caller.
 */
#include "PastaOcupada.h"

#include <QMessageBox>
#include <QPushButton>

#include "BloqueioPasta.h"
#include "TextoQt.h"

bool PerguntarSomenteLeitura(const TBloqueioPasta& bloqueio, const std::string& pasta, QWidget* pai) {
  // A process number above zero is quoted in the text; with any other value the box speaks of the
  // other program without a number.
  const QString outro = bloqueio.Dono() > 0 ? QStringLiteral("Outro Ondrix (processo %1)").arg(bloqueio.Dono())
                                            : QStringLiteral("Outro Ondrix");
  QMessageBox caixa(QMessageBox::Warning, QStringLiteral("Ondrix"),
                    outro + QStringLiteral(" está usando a pasta:\n") + ParaQString(pasta),
                    QMessageBox::NoButton, pai);
  caixa.setInformativeText(QStringLiteral(
      "Você pode abrir esta cópia somente para leitura: os pacotes não são descompactados (ela usa as "
      "pastas como o outro Ondrix as deixou) e nada é gravado na pasta, nem o layout das janelas nem "
      "scripts editados. Ou saia e use o outro Ondrix."));
  QPushButton* ler = caixa.addButton(QStringLiteral("Abrir somente para leitura"), QMessageBox::AcceptRole);
  QPushButton* sair = caixa.addButton(QStringLiteral("Sair"), QMessageBox::RejectRole);
  // Sair is both the default and the escape button, so Enter, Esc or closing the box all lead to
  // quitting.
  caixa.setDefaultButton(sair);
  caixa.setEscapeButton(sair);
  caixa.exec();
  return caixa.clickedButton() == ler;
}
