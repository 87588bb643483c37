#pragma once
#include <QMessageBox>
#include <QString>

class QWidget;

// Asks before something is lost (R's objects, a session on disk, a password sent in clear):
// `botao` does it, "Cancelar" keeps things as they are and answers Enter and Escape, so the loss
// takes a deliberate click. The text is shown as it is written, never as markup.
bool ConfirmarPerda(QWidget* dono, const QString& titulo, const QString& texto, const QString& botao,
                    QMessageBox::Icon icone = QMessageBox::Warning, const QString& nome = {});
