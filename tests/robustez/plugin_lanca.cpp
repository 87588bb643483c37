// A C++ plug-in whose exceptions escape into the host: GetLink at index 1, Executa always
// (a standard exception for entry 0, an int otherwise).
#include <stdexcept>

#include "ondrix_plugin.h"

ONDRIX_PLUGIN_EXPORT void GetLink(int32_t index, const char** name, const char** doc, uint8_t* ok) {
  if (index == 1) throw std::runtime_error("GetLink quebrou");
  *name = index == 0 ? "Lança" : "Lança outra coisa";
  *doc = "";
  *ok = index == 0 || index == 2;
}

ONDRIX_PLUGIN_EXPORT void Executa(int32_t index) {
  if (index == 0) throw std::logic_error("Executa quebrou");
  throw 7;
}
