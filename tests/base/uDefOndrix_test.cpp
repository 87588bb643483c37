#include "uDefOndrix.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(Pastas, DerivadasDoExecutavel) {
  struct Caso {
    const char* executavel;
    const char* aplicacao;
    const char* plugins;
    const char* temp;
    const char* workspace;
  };
  const Caso casos[] = {
      {"/opt/Prog/ondrix", "/opt/Prog/", "/opt/Prog/plugins/", "/opt/Prog/plugins/Temp/", "/opt/Prog/workspace/"},
      {"/ondrix", "/", "/plugins/", "/plugins/Temp/", "/workspace/"},
      {"/a b/Análise/ondrix", "/a b/Análise/", "/a b/Análise/plugins/", "/a b/Análise/plugins/Temp/",
       "/a b/Análise/workspace/"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.executavel);
    const TPastas p = DerivarPastas(c.executavel);
    EXPECT_EQ(p.Aplicacao, c.aplicacao);
    EXPECT_EQ(p.Plugins, c.plugins);
    EXPECT_EQ(p.Temp, c.temp);
    EXPECT_EQ(p.Workspace, c.workspace);
  }
}

TEST(Pastas, GlobaisSeguemOExecutavelEmExecucaoENadaECriado) {
  const std::string exe = CaminhoExecutavel();
  ASSERT_FALSE(exe.empty());
  InicializarPastas();
  const std::string pasta = std::filesystem::path(exe).parent_path().string() + "/";
  EXPECT_EQ(PastaAplicacao, pasta);
  EXPECT_EQ(PastaPlugins, pasta + "plugins/");
  EXPECT_EQ(PastaTemp, pasta + "plugins/Temp/");
  EXPECT_EQ(PastaWorkspace, pasta + "workspace/");
  EXPECT_FALSE(std::filesystem::exists(PastaWorkspace));
  FinalizarPastas();
  EXPECT_TRUE(PastaAplicacao.empty());
  EXPECT_TRUE(PastaTemp.empty());
}
