#pragma once
// What the catalogue tests share: a fresh folder per test, archives written at test time, a
// recorder of message boxes, and the program's folders set up below a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Mensagens.h"
#include "RCom.h"
#include "uDefOndrix.h"
#include "uImpParse.h"

// A unique folder under the system's temporary folder, removed with everything in it.
class TPastaTemporaria {
 public:
  TPastaTemporaria();
  ~TPastaTemporaria();
  TPastaTemporaria(const TPastaTemporaria&) = delete;
  TPastaTemporaria& operator=(const TPastaTemporaria&) = delete;
  const std::string& Caminho() const { return caminho_; }  // ends with '/'

 private:
  std::string caminho_;
};

// One member: its name as stored (taken as raw bytes) and its contents. A name ending in '/'
// is written as a folder entry.
using TMembro = std::pair<std::string, std::string>;

// Writes a new archive (replacing any file at `caminho`); members stored uncompressed when
// `comprimir` is false, so their bytes can be found in the file.
void EscreverZip(const std::string& caminho, const std::vector<TMembro>& membros, bool comprimir = true);
// The members of an archive, in index order.
std::vector<TMembro> LerZip(const std::string& caminho);

std::string LerArquivo(const std::string& caminho);
void EscreverArquivo(const std::string& caminho, const std::string& conteudo);

// Records every box instead of showing it; installed for its lifetime.
class TMensagensGravadas : public IMensagens {
 public:
  TMensagensGravadas() { DefinirMensagens(this); }
  ~TMensagensGravadas() override { DefinirMensagens(nullptr); }
  void Mostrar(TTipoMensagem tipo, const std::string& texto) override { caixas.emplace_back(tipo, texto); }
  std::vector<std::pair<TTipoMensagem, std::string>> caixas;
};

// The program's folders below a fresh temporary folder (with an empty plugins/), the catalogue
// module up, and a recorder for the boxes; the connector released afterwards.
class TProgramaTemporario : public ::testing::Test {
 protected:
  void SetUp() override {
    InicializarPastas(tmp.Caminho() + "ondrix");
    InicializarCatalogo();
    std::filesystem::create_directory(PastaPlugins);
  }
  void TearDown() override {
    ConectorR.reset();
    FinalizarCatalogo();
    FinalizarPastas();
  }

  TPastaTemporaria tmp;
  TMensagensGravadas mensagens;
};
