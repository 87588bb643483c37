#include "VersaoR.h"

#include <cstdio>
#include <stdexcept>

const std::string& VersaoDoRInstalado() {
  // Asked once per test program: starting R takes a moment.
  static const std::string versao = [] {
    const std::string comando = std::string(ONDRIX_R_HOME_TESTE) +
                                "/bin/Rscript --vanilla -e 'cat(R.version$major, R.version$minor, sep = \".\")' 2>/dev/null";
    FILE* saida = popen(comando.c_str(), "r");
    if (!saida) throw std::runtime_error("Rscript não iniciou");
    std::string texto;
    char bloco[256];
    for (size_t n; (n = fread(bloco, 1, sizeof bloco, saida)) > 0;) texto.append(bloco, n);
    if (pclose(saida) != 0 || texto.empty()) throw std::runtime_error("Rscript não disse a versão do R");
    return texto;
  }();
  return versao;
}
