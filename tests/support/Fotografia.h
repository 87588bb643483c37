#pragma once
// What a test compares after the program ran: a snapshot of a folder tree, the loaded
// catalogue in a comparable form, the boxes about one package.
#include <map>
#include <string>
#include <vector>

#include "MensagensGravadas.h"
#include "uImpParse.h"

// Every entry below `raiz` (relative path -> "d", "l:<target>", "f:<contents>", or "o" for a
// pipe or device, never read), links not followed.
std::map<std::string, std::string> Fotografia(const std::string& raiz);

// The paths that are new or changed in `depois`, or gone from it.
std::vector<std::string> Diferencas(const std::map<std::string, std::string>& antes,
                                    const std::map<std::string, std::string>& depois);

// One line per entry: section | caption | main file | documentation | package | extraction folder.
std::vector<std::string> Entradas(const TAtalhos& atalhos);

// The texts of the recorded boxes that name `pacote` as the package that failed.
std::vector<std::string> MensagensDe(const TMensagensGravadas& mensagens, const std::string& pacote);
