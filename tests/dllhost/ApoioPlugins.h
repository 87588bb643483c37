#pragma once
// What the plug-in host tests share: a fresh folder per test standing in for the program's,
// recorded message boxes, and private copies of the fixture plug-ins.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <optional>
#include <string>

#include "Programa.h"
#include "RCom.h"
#include "uDllCall.h"

class TesteHost : public ::testing::Test {
 protected:
  void SetUp() override { programa_.emplace(pasta_ + "/ondrix", TModulos::Pastas); }
  void TearDown() override {
    DllHandler.reset();
    ConectorR.reset();
    programa_.reset();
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

  TPastaTemporaria tmp_;
  const std::string pasta_ = tmp_.Caminho().substr(0, tmp_.Caminho().size() - 1);  // no trailing '/'
  TMensagensGravadas mensagens_;

 private:
  std::optional<TPrograma> programa_;
};
