#pragma once
// R's version as the installed R itself reports it, outside the program ("4.2.2").
#include <string>

const std::string& VersaoDoRInstalado();
// What the status bar says once "Conectar" reached that R.
inline std::string TextoConectadoComR() { return "Conectado com R " + VersaoDoRInstalado(); }
