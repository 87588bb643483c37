// One package made of arbitrary bytes, loaded the way the program loads its plug-ins folder.
// Whatever the bytes, loading must not fault, must report at most one message, and must write
// nothing but regular files inside the package's extraction folder.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "Mensagens.h"
#include "uDefOndrix.h"
#include "uImpParse.h"

namespace fs = std::filesystem;

namespace {

class TContador : public IMensagens {
 public:
  int caixas = 0;
  void Mostrar(TTipoMensagem, const std::string&) override { ++caixas; }
};

std::string raiz;  // the stand-in for the program's folder, ending with '/'
TContador contador;

void Falhar(const std::string& motivo) {
  std::fprintf(stderr, "invariante: %s\n", motivo.c_str());
  std::abort();
}

// Only these may exist below the program's folder afterwards: the package, the folders the
// loader makes, and regular files directly in the extraction folder.
void ConferirArvore() {
  const fs::path pasta = fs::path(PastaTemp) / "1";
  std::error_code erro;
  for (fs::recursive_directory_iterator it(raiz, erro), fim; !erro && it != fim; it.increment(erro)) {
    const fs::path p = it->path();
    const auto estado = it->symlink_status();
    if (fs::is_symlink(estado)) Falhar("link " + p.string());
    if (p == fs::path(PastaPlugins) / "p.zip" && fs::is_regular_file(estado)) continue;
    if (fs::is_directory(estado) && (p == fs::path(raiz + "plugins") || p == fs::path(raiz + "plugins/Temp") ||
                                     p == pasta || p == fs::path(raiz + "workspace")))
      continue;
    if (p.parent_path() == pasta && fs::is_regular_file(estado)) continue;
    Falhar("fora do lugar: " + p.string());
  }
  if (erro) Falhar("listar: " + erro.message());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string modelo = (fs::temp_directory_path() / "ondrix-fuzz-XXXXXX").string();
  if (!mkdtemp(modelo.data())) std::abort();
  raiz = modelo + "/";
  InicializarPastas(raiz + "ondrix");
  fs::create_directories(PastaPlugins);
  DefinirMensagens(&contador);
  std::atexit([] {
    std::error_code ignorado;
    fs::remove_all(raiz, ignorado);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  {
    std::ofstream zip(PastaPlugins + "p.zip", std::ios::binary | std::ios::trunc);
    zip.write(reinterpret_cast<const char*>(dados), static_cast<std::streamsize>(tamanho));
  }
  InicializarCatalogo();
  contador.caixas = 0;
  {
    TAtalhos atalhos;
    atalhos.Carregar();
    if (contador.caixas > 1) Falhar(std::to_string(contador.caixas) + " mensagens");
    for (const auto& secao : atalhos.Secoes.Itens)
      for (const auto& link : secao->Itens)
        if (link->Pasta != PastaTemp + "1/") Falhar("entrada fora da pasta: " + link->Pasta);
  }
  FinalizarCatalogo();
  ConferirArvore();
  std::error_code ignorado;
  fs::remove_all(PastaTemp + "1", ignorado);
  return 0;
}
