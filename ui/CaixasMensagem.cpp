#include "CaixasMensagem.h"

#include <QApplication>
#include <QMessageBox>

#include "TextoQt.h"

void TCaixasMensagem::Mostrar(TTipoMensagem tipo, const std::string& texto) {
  // During start-up no window exists yet: the box then stands on its own.
  QWidget* dono = QApplication::activeWindow();
  const QString mensagem = ParaQString(texto);
  if (tipo == TTipoMensagem::Erro)
    QMessageBox::critical(dono, QStringLiteral("Ondrix"), mensagem);
  else
    QMessageBox::information(dono, QStringLiteral("Ondrix"), mensagem);
}
