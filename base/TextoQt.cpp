#include "TextoQt.h"

QString ParaQString(std::string_view texto) {
  return QString::fromUtf8(texto.data(), static_cast<qsizetype>(texto.size()));
}

std::string DeQString(const QString& texto) { return texto.toUtf8().toStdString(); }
