/* Hands out strings that are not there: a caption in a page it has just unmapped, and a
 * documentation pointer into the first page of the address space. */
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

#include "ondrix_plugin.h"

ONDRIX_PLUGIN_EXPORT void GetLink(int32_t index, const char **name, const char **doc, uint8_t *ok) {
  (void)index;
  char *pagina = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pagina == MAP_FAILED) return;
  strcpy(pagina, "Desmapeado");
  munmap(pagina, 4096);
  *name = pagina;
  *doc = (const char *)(uintptr_t)24;
  *ok = 1;
}

ONDRIX_PLUGIN_EXPORT void Executa(int32_t index) { (void)index; }
