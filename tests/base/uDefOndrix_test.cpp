/*
 * Checks which folders the program uses for a given executable path, mode and set of variables,
 * and how the mode is told from the folder itself. The derivation is tried on plain strings:
 * DerivarPastas gets the path and a lookup function, so no row touches the process environment.
 * ModoDaPasta has to be tried on disk, in a temporary folder whose state changes from one check to
 * the next. The last test goes through the globals, which InicializarPastas fills from the running
 * executable and FinalizarPastas empties again.
 */
#include "uDefOndrix.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "Arquivos.h"

TEST(Pastas, DerivadasDoExecutavel) {
  struct Caso {
    const char* executavel;
    const char* aplicacao;
    const char* plugins;
    const char* temp;
    const char* workspace;
  };
  // The second row is the edge case: the folder of "/ondrix" is "/" itself, so its plugins must
  // come out as "/plugins/" and not "//plugins/". The third carries a space and multi-byte letters
  // through unchanged.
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
    // Without a mode the result is the portable layout: no second package folder, and the
    // configuration directly beside the executable.
    EXPECT_EQ(p.PluginsSistema, "");
    EXPECT_EQ(p.Configuracao, c.aplicacao);
    EXPECT_EQ(p.Resultados, std::string(c.aplicacao) + "resultados/");
  }
}

// Both modes from the same executable path: the portable one ignores the environment; the
// installed one reads its packages beside the executable and writes in the user's folders.
TEST(Pastas, PortatilOuInstaladoComESemVariaveisXdg) {
  using TVariaveis = std::map<std::string, std::string>;
  struct Caso {
    const char* nome;
    TModoPastas modo;
    TVariaveis variaveis;
    TPastas esperado;
  };
  // The values end in no slash, one slash and two slashes; each must still be joined with exactly
  // one, so "/k//" gives "/k/ondrix/Temp/".
  const TVariaveis todas = {{"HOME", "/home/ana"},
                            {"XDG_DATA_HOME", "/d/dados"},
                            {"XDG_CONFIG_HOME", "/c/config/"},
                            {"XDG_CACHE_HOME", "/k//"}};
  // What an installed program gets from HOME alone. Several rows expect it whole, and one changes
  // a single field of it.
  const TPastas padrao{.Aplicacao = "/usr/lib/ondrix/",
                       .Plugins = "/home/ana/.local/share/ondrix/plugins/",
                       .PluginsSistema = "/usr/lib/ondrix/plugins/",
                       .Temp = "/home/ana/.cache/ondrix/Temp/",
                       .Workspace = "/home/ana/.local/share/ondrix/workspace/",
                       .Configuracao = "/home/ana/.config/ondrix/",
                       .Resultados = "/home/ana/.local/share/ondrix/resultados/"};
  // A relative value such as "config" must not be joined to anything: it falls back to the folder
  // under HOME, as an empty one does. With no HOME either, the fallback starts at "/", giving
  // "/.config/ondrix/".
  const Caso casos[] = {
      {"portátil: o ambiente não conta", TModoPastas::Portatil, todas,
       {"/usr/lib/ondrix/", "/usr/lib/ondrix/plugins/", "", "/usr/lib/ondrix/plugins/Temp/",
        "/usr/lib/ondrix/workspace/", "/usr/lib/ondrix/", "/usr/lib/ondrix/resultados/"}},
      {"instalado sem variáveis XDG", TModoPastas::Instalado, {{"HOME", "/home/ana"}}, padrao},
      {"HOME com barra final", TModoPastas::Instalado, {{"HOME", "/home/ana/"}}, padrao},
      {"instalado com as três variáveis", TModoPastas::Instalado, todas,
       {"/usr/lib/ondrix/", "/d/dados/ondrix/plugins/", "/usr/lib/ondrix/plugins/", "/k/ondrix/Temp/",
        "/d/dados/ondrix/workspace/", "/c/config/ondrix/", "/d/dados/ondrix/resultados/"}},
      {"vazias e relativas valem como ausentes", TModoPastas::Instalado,
       {{"HOME", "/home/ana"}, {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "./k"}},
       padrao},
      {"só uma variável", TModoPastas::Instalado, {{"HOME", "/home/ana"}, {"XDG_CACHE_HOME", "/run/cache"}},
       [&] {
         // Each variable moves only its own folders: a cache folder of "/run/cache" changes Temp
         // and leaves the other six fields as they were.
         TPastas p = padrao;
         p.Temp = "/run/cache/ondrix/Temp/";
         return p;
       }()},
      {"sem HOME: a raiz", TModoPastas::Instalado, {},
       {"/usr/lib/ondrix/", "/.local/share/ondrix/plugins/", "/usr/lib/ondrix/plugins/", "/.cache/ondrix/Temp/",
        "/.local/share/ondrix/workspace/", "/.config/ondrix/", "/.local/share/ondrix/resultados/"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // Stands in for getenv: null for a name that is not in the map, but a pointer to "" for one
    // that is set and empty, so both forms of absence are tried. The pointers belong to the map in
    // `c`, which outlives the call.
    const auto variavel = [&c](const char* nome) -> const char* {
      const auto it = c.variaveis.find(nome);
      return it == c.variaveis.end() ? nullptr : it->second.c_str();
    };
    const TPastas p = DerivarPastas("/usr/lib/ondrix/ondrix", c.modo, variavel);
    EXPECT_EQ(p.Aplicacao, c.esperado.Aplicacao);
    EXPECT_EQ(p.Plugins, c.esperado.Plugins);
    EXPECT_EQ(p.PluginsSistema, c.esperado.PluginsSistema);
    EXPECT_EQ(p.Temp, c.esperado.Temp);
    EXPECT_EQ(p.Workspace, c.esperado.Workspace);
    EXPECT_EQ(p.Configuracao, c.esperado.Configuracao);
    EXPECT_EQ(p.Resultados, c.esperado.Resultados);
  }
}

// The mode from the folder itself. CI runs as root, for whom no mode bit makes a folder
// unwritable: a folder below a regular file cannot be written by anyone, and a read-only bind
// mount is tried where the test may mount.
TEST(Pastas, ModoPelaPastaDoPrograma) {
  TPastaTemporaria tmp;
  const std::string pacote = tmp.Caminho() + "pacote/";
  std::filesystem::create_directories(pacote);
  EXPECT_EQ(ModoDaPasta(tmp.Caminho()), TModoPastas::Portatil) << "pasta gravável";
  // Counted before anything else is written here: the one entry is pacote/, so a trial file left
  // by the check would make it 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.Caminho()), {}), 1) << "o teste não deixa nada";

  // The marker is empty, so its presence alone decides, and it wins although the folder is still
  // writable.
  EscreverArquivo(pacote + ArquivoInstalacao, "");
  EXPECT_EQ(ModoDaPasta(pacote), TModoPastas::Instalado) << "marcada pela instalação";

  EscreverArquivo(tmp.Caminho() + "arquivo", "");
  EXPECT_EQ(ModoDaPasta(tmp.Caminho() + "arquivo/"), TModoPastas::Instalado) << "abaixo de um arquivo";
  // Tools and tests name a program folder before they make it.
  EXPECT_EQ(ModoDaPasta(tmp.Caminho() + "ainda/nao/"), TModoPastas::Portatil) << "pasta que ainda não existe";

  const std::string montada = tmp.Caminho() + "somente_leitura/";
  std::filesystem::create_directories(montada);
  // Binds the temporary folder onto a folder inside itself. Without the privilege to mount, the
  // test ends here with the checks above already made.
  if (::mount(tmp.Caminho().c_str(), montada.c_str(), nullptr, MS_BIND, nullptr) != 0) return;
  // Linux ignores the read-only flag on the first bind, so a second call has to remount it.
  const bool remontada =
      ::mount(nullptr, montada.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  // Read while mounted but judged after the unmount, so that the mount is gone before the
  // destructor of `tmp` walks the tree to remove it.
  const TModoPastas modo = ModoDaPasta(montada);
  ::umount2(montada.c_str(), MNT_DETACH);
  // If the remount failed the folder was still writable, and the expectation would not apply.
  if (remontada) {
    EXPECT_EQ(modo, TModoPastas::Instalado) << "montagem somente para leitura";
  }
}

TEST(Pastas, GlobaisSeguemOExecutavelEmExecucaoENadaECriado) {
  const std::string exe = CaminhoExecutavel();
  ASSERT_FALSE(exe.empty());
  InicializarPastas();
  // parent_path drops the final slash that the globals carry, so it is put back.
  const std::string pasta = std::filesystem::path(exe).parent_path().string() + "/";
  EXPECT_EQ(PastaAplicacao, pasta);
  EXPECT_EQ(PastaPlugins, pasta + "plugins/");
  EXPECT_EQ(PastaTemp, pasta + "plugins/Temp/");
  EXPECT_EQ(PastaWorkspace, pasta + "workspace/");
  // These are the values of the portable layout, so the folder holding the test binary must be
  // writable and unmarked.
  EXPECT_EQ(PastaConfiguracao, pasta);
  EXPECT_EQ(PastaPluginsSistema, "");
  // Filling the globals only computes names. This also needs a build folder with no workspace/ of
  // its own.
  EXPECT_FALSE(std::filesystem::exists(PastaWorkspace));
  FinalizarPastas();
  EXPECT_TRUE(PastaAplicacao.empty());
  EXPECT_TRUE(PastaTemp.empty());
}
