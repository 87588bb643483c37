#include "ConfirmarPerda.h"

#include <QPushButton>

bool ConfirmarPerda(QWidget* dono, const QString& titulo, const QString& texto, const QString& botao,
                    QMessageBox::Icon icone, const QString& nome) {
  QMessageBox caixa(icone, titulo, texto, QMessageBox::NoButton, dono);
  if (!nome.isEmpty()) caixa.setObjectName(nome);
  caixa.setTextFormat(Qt::PlainText);
  QPushButton* sim = caixa.addButton(botao, QMessageBox::DestructiveRole);
  QPushButton* cancelar = caixa.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
  caixa.setDefaultButton(cancelar);
  caixa.setEscapeButton(cancelar);
  caixa.exec();
  return caixa.clickedButton() == sim;
}
