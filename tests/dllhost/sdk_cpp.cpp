// The same header from C++: C linkage, no warnings.
#include <ondrix_plugin.h>

#include <type_traits>

ONDRIX_PLUGIN_EXPORT void Get_Workspace(const char*) {}
ONDRIX_PLUGIN_EXPORT void Send_RConnection(const OndrixConectorR*) {}
ONDRIX_PLUGIN_EXPORT void GetLink(int32_t, const char** name, const char** doc, uint8_t* ok) {
  *name = nullptr;
  *doc = nullptr;
  *ok = 0;
}
ONDRIX_PLUGIN_EXPORT void Executa(int32_t) {}

static_assert(std::is_standard_layout_v<OndrixConectorR>);
static_assert(std::is_same_v<decltype(&GetLink), OndrixGetLinkFn>);
static_assert(std::is_same_v<decltype(&Executa), OndrixExecutaFn>);
