#pragma once
// Qt's own texts (standard buttons, file and message dialogs, the editor's context menu) in
// Portuguese, as the rest of the program is.
#include <QString>
#include <QStringList>

class QCoreApplication;
class QLocale;

// Installs the translations of Qt and of QScintilla on `aplicacao`, from `pasta` (Qt's
// translations folder when empty): Brazilian Portuguese always, and over it the system's own
// variant of Portuguese when it has one, so a text that variant lacks still comes out in
// Portuguese. A system in another language gets Brazilian Portuguese. Replaces what an earlier
// call installed. Returns the files loaded, the ones consulted first last; empty when none was
// found (Qt's texts then stay in English).
QStringList InstalarTraducoes(QCoreApplication& aplicacao, const QLocale& sistema, const QString& pasta = {});
