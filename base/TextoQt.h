#pragma once
// The one rule between the program's text (std::string) and Qt's: std::string holds UTF-8.
// Bytes that are not UTF-8 show as U+FFFD; where bytes must survive untouched (a file name
// taken from a package), keep the std::string beside the QString instead of converting back.
#include <QString>
#include <string>
#include <string_view>

QString ParaQString(std::string_view texto);
std::string DeQString(const QString& texto);
