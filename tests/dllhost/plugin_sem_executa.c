/* Lists an entry but cannot run it: no Executa. */
#include "ondrix_plugin.h"

ONDRIX_PLUGIN_EXPORT void Get_Workspace(const char *path) { (void)path; }

ONDRIX_PLUGIN_EXPORT void GetLink(int32_t index, const char **name, const char **doc, uint8_t *ok) {
  if (index == 0) {
    *name = "Sem Executa";
    *doc = "";
    *ok = 1;
  }
}
