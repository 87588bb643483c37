#pragma once
// What the robustness tests share: the program's folders below a fresh temporary folder, a
// snapshot of a folder tree, and the loaded catalogue in a comparable form.
#include <map>
#include <string>
#include <vector>

#include "Auxiliares.h"
#include "uImpParse.h"

// Every entry below `raiz` (relative path -> "d", "l:<target>" or "f:<contents>"), links not
// followed.
std::map<std::string, std::string> Fotografia(const std::string& raiz);

// The paths that are new or changed in `depois`, or gone from it.
std::vector<std::string> Diferencas(const std::map<std::string, std::string>& antes,
                                    const std::map<std::string, std::string>& depois);

// One line per entry: section | caption | main file | documentation | package | extraction folder.
std::vector<std::string> Entradas(const TAtalhos& atalhos);

// The texts of the recorded boxes that name `pacote` as the package that failed.
std::vector<std::string> MensagensDe(const TMensagensGravadas& mensagens, const std::string& pacote);

// The program (its folders, the catalogue module) set up below `raiz` + "prog/", with the
// plug-ins folder created; torn down in reverse by the destructor.
class TPrograma {
 public:
  explicit TPrograma(const std::string& raiz);
  ~TPrograma();
  TPrograma(const TPrograma&) = delete;
  TPrograma& operator=(const TPrograma&) = delete;
};

// An index file text.
std::string Indice(const std::string& page, const std::string& main, const std::string& resto = {});
