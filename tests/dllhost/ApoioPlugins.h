#pragma once
// What the plug-in host tests share: a fresh folder per test standing in for the program's,
// recorded message boxes, and private copies of the fixture plug-ins.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Mensagens.h"
#include "RCom.h"
#include "uDefOndrix.h"
#include "uDllCall.h"

struct TMensagemGravada {
  TTipoMensagem tipo;
  std::string texto;
  bool operator==(const TMensagemGravada&) const = default;
};

class TGravadorMensagens : public IMensagens {
 public:
  std::vector<TMensagemGravada> mostradas;
  void Mostrar(TTipoMensagem tipo, const std::string& texto) override {
    mostradas.push_back({tipo, texto});
  }
};

inline void PrintTo(const TMensagemGravada& m, std::ostream* os) {
  *os << (m.tipo == TTipoMensagem::Erro ? "Erro: " : "Informação: ") << m.texto;
}

class TesteHost : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string modelo = (std::filesystem::temp_directory_path() / "ondrix-dllhost-XXXXXX").string();
    ASSERT_NE(mkdtemp(modelo.data()), nullptr);
    pasta_ = modelo;
    InicializarPastas(pasta_ + "/ondrix");
    DefinirMensagens(&mensagens_);
  }
  void TearDown() override {
    DllHandler.reset();
    ConectorR.reset();
    DefinirMensagens(nullptr);
    FinalizarPastas();
    std::error_code erro;
    std::filesystem::remove_all(pasta_, erro);
  }

  // A copy of the fixture in this test's folder. A library is never unloaded, so a fresh path
  // is what gives each test its own instance with fresh globals.
  std::string Copia(const std::string& plugin) {
    const std::string destino = pasta_ + "/" + plugin + ".so";
    std::filesystem::copy_file(ONDRIX_PASTA_PLUGINS_TESTE + plugin + ".so", destino);
    return destino;
  }

  // A function a fixture exports for the tests (not part of the plug-in contract).
  template <typename F>
  static F Funcao(const TDllHandler& handler, const char* nome) {
    auto f = reinterpret_cast<F>(dlsym(handler.Modulo, nome));
    EXPECT_NE(f, nullptr) << nome;
    return f;
  }

  std::string pasta_;
  TGravadorMensagens mensagens_;
};
