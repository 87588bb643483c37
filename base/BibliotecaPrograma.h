// The program's own libraries that are loaded when first needed rather than linked.
#pragma once

#include <string>

// `nome` beside the running executable (the bundle, the installed folder), else `reserva` (a
// path, or a bare name that dlopen searches for); loaded RTLD_NOW | RTLD_LOCAL and never closed.
// Null when neither loads, the loader's reason in `erro`.
void* AbrirBibliotecaDoPrograma(const char* nome, const char* reserva, std::string& erro);
