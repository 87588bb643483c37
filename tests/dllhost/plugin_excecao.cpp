// A plug-in written in C++ whose exceptions escape: GetLink throws at index 1 (a standard
// exception) and 2 (anything else); Executa throws.
#include <stdexcept>

#include "ondrix_plugin.h"

ONDRIX_PLUGIN_EXPORT void GetLink(int32_t index, const char** name, const char** doc, uint8_t* ok) {
  if (index == 0) {
    *name = "Antes da exceção";
    *doc = "";
    *ok = 1;
    return;
  }
  if (index == 1) throw std::runtime_error("lista corrompida");
  throw 42;
}

ONDRIX_PLUGIN_EXPORT void Executa(int32_t index) {
  throw std::runtime_error("cálculo impossível no passo " + std::to_string(index));
}
