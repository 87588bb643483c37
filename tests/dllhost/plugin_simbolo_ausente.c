/* Needs a function no library provides, so it cannot be loaded with every symbol bound. */
#include "ondrix_plugin.h"

extern void ondrix_funcao_que_nao_existe(void);

ONDRIX_PLUGIN_EXPORT void Executa(int32_t index) {
  (void)index;
  ondrix_funcao_que_nao_existe();
}
