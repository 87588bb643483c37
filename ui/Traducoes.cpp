#include "Traducoes.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>
#include <vector>

namespace {
const char* const NomeTraducao = "TraducaoOndrix";
const char* const Catalogos[] = {"qt", "qscintilla"};
}  // namespace

QStringList InstalarTraducoes(QCoreApplication& aplicacao, const QLocale& sistema, const QString& pasta) {
  for (QTranslator* anterior : aplicacao.findChildren<QTranslator*>(QLatin1String(NomeTraducao), Qt::FindDirectChildrenOnly)) {
    QCoreApplication::removeTranslator(anterior);
    delete anterior;
  }
  const QString origem = pasta.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : pasta;

  // The translator installed last is consulted first: the Brazilian base goes in before the
  // system's variant. Portugal's Qt catalogue, for one, has no standard-button texts.
  std::vector<QLocale> locales{QLocale(QLocale::Portuguese, QLocale::Brazil)};
  if (sistema.language() == QLocale::Portuguese && sistema.territory() != QLocale::Brazil) locales.push_back(sistema);

  QStringList carregados;
  for (const QLocale& locale : locales) {
    for (const char* catalogo : Catalogos) {
      auto tradutor = std::make_unique<QTranslator>();
      if (!tradutor->load(locale, QLatin1String(catalogo), QStringLiteral("_"), origem)) continue;
      // pt_AO, say, finds no file of its own, and load does not fall back to the base's.
      if (carregados.contains(tradutor->filePath())) continue;
      tradutor->setObjectName(QLatin1String(NomeTraducao));
      tradutor->setParent(&aplicacao);
      carregados << tradutor->filePath();
      QCoreApplication::installTranslator(tradutor.release());
    }
  }
  return carregados;
}
