// The program as installed: its folder marked by the installation, packages shared by every
// user beside it, the user's own packages and everything written in the user's folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Arquivos.h"
#include "MensagensGravadas.h"
#include "Programa.h"
#include "Zip.h"
#include "uDefOndrix.h"
#include "uImpParse.h"

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for its lifetime, then puts back what was there.
class TVariavel {
 public:
  TVariavel(const char* nome, const std::string& valor) : nome_(nome) {
    if (const char* antes = std::getenv(nome)) antes_ = antes;
    ::setenv(nome, valor.c_str(), 1);
  }
  ~TVariavel() {
    if (antes_) ::setenv(nome_, antes_->c_str(), 1);
    else ::unsetenv(nome_);
  }
  TVariavel(const TVariavel&) = delete;
  TVariavel& operator=(const TVariavel&) = delete;

 private:
  const char* nome_;
  std::optional<std::string> antes_;
};

std::string Pasta(const std::string& p) {
  fs::create_directories(p);
  return p;
}

// The files below `raiz`, relative, sorted.
std::vector<std::string> Arvore(const std::string& raiz) {
  std::vector<std::string> nomes;
  for (const auto& e : fs::recursive_directory_iterator(raiz)) nomes.push_back(fs::relative(e.path(), raiz).string());
  std::sort(nomes.begin(), nomes.end());
  return nomes;
}

class Instalado : public ::testing::Test {
 protected:
  Instalado() {
    EscreverArquivo(Pasta(sistema) + ArquivoInstalacao, "");
    fs::create_directories(sistema + "plugins");
  }

  static void Pacote(const std::string& caminho, const std::string& nome) {
    EscreverZip(caminho, {{"index", Indice("P", "s.R", "name=" + nome + "\n")}, {"s.R", nome}});
  }

  std::vector<std::string> Nomes(const TAtalhos& atalhos) const {
    std::vector<std::string> nomes;
    for (const auto& s : atalhos.Secoes.Itens)
      for (const auto& l : s->Itens) nomes.push_back(l->Pacote + " " + l->Nome);
    return nomes;
  }

  TPastaTemporaria tmp;
  const std::string sistema = tmp.Caminho() + "usr/lib/ondrix/";
  TVariavel home{"HOME", tmp.Caminho() + "casa"};
  TVariavel dados{"XDG_DATA_HOME", tmp.Caminho() + "dados"};
  TVariavel cache{"XDG_CACHE_HOME", tmp.Caminho() + "cache/"};
  TVariavel config{"XDG_CONFIG_HOME", tmp.Caminho() + "config"};
  TMensagensGravadas mensagens;
};

}  // namespace

TEST_F(Instalado, PacoteDoUsuarioTomaOLugarDoDoSistemaDeMesmoNome) {
  TPrograma programa(sistema + "ondrix");
  ASSERT_EQ(PastaPluginsSistema, sistema + "plugins/");
  ASSERT_EQ(PastaPlugins, tmp.Caminho() + "dados/ondrix/plugins/");
  Pacote(PastaPluginsSistema + "a.zip", "A do sistema");
  Pacote(PastaPluginsSistema + "b.zip", "B do sistema");
  Pacote(PastaPluginsSistema + "d.zip", "D do sistema");
  Pacote(PastaPlugins + "b.zip", "B do usuário");
  Pacote(PastaPlugins + "B.zip", "B maiúsculo do usuário");  // another name: both load
  Pacote(PastaPlugins + "c.zip", "C do usuário");
  Pacote(PastaPlugins + "d.zip", "D do usuário");
  const auto antes = Arvore(sistema);

  TAtalhos atalhos;
  atalhos.Carregar();

  EXPECT_EQ(Nomes(atalhos), (std::vector<std::string>{"a.zip A do sistema", "B.zip B maiúsculo do usuário",
                                                       "b.zip B do usuário", "c.zip C do usuário",
                                                       "d.zip D do usuário"}));
  EXPECT_EQ(mensagens.Textos(),
            (std::vector<std::string>{"Os pacotes \"b.zip\" e \"d.zip\" de " + PastaPlugins +
                                      " tomam o lugar dos pacotes de mesmo nome em " + PastaPluginsSistema + "."}));
  // Extraction and workspace in the user's folders; the system's folder untouched.
  EXPECT_EQ(atalhos.Secoes.Itens[0]->Itens[0]->Pasta, tmp.Caminho() + "cache/ondrix/Temp/1/");
  EXPECT_TRUE(fs::is_regular_file(tmp.Caminho() + "cache/ondrix/Temp/5/s.R"));
  EXPECT_TRUE(fs::is_directory(tmp.Caminho() + "dados/ondrix/workspace"));
  EXPECT_EQ(Arvore(sistema), antes);
}

TEST_F(Instalado, UmSoSubstituidoEPacotesSoDoSistema) {
  TPrograma programa(sistema + "ondrix");
  fs::remove_all(PastaPlugins);  // a user who never added a package
  Pacote(PastaPluginsSistema + "a.zip", "A");
  {
    TAtalhos atalhos;
    atalhos.Carregar();
    EXPECT_EQ(Nomes(atalhos), (std::vector<std::string>{"a.zip A"}));
    EXPECT_TRUE(mensagens.caixas.empty());
  }
  PlugIns->Itens.clear();
  PlugIns->Contador = 0;
  Pacote(Pasta(PastaPlugins) + "a.zip", "A meu");
  TAtalhos atalhos;
  atalhos.Carregar();
  EXPECT_EQ(Nomes(atalhos), (std::vector<std::string>{"a.zip A meu"}));
  EXPECT_EQ(mensagens.Textos(), (std::vector<std::string>{"O pacote \"a.zip\" de " + PastaPlugins +
                                                          " toma o lugar do pacote de mesmo nome em " +
                                                          PastaPluginsSistema + "."}));
}

// The editor saves into the user's own copy: the shared archive stays as it was, and the copy
// is made once.
TEST_F(Instalado, AlterarUmPacoteDoSistemaCriaACopiaDoUsuario) {
  TPrograma programa(sistema + "ondrix");
  fs::remove_all(PastaPlugins);
  Pacote(PastaPluginsSistema + "a.zip", "A");
  const std::string original = LerArquivo(PastaPluginsSistema + "a.zip");
  EXPECT_EQ(CaminhoDoPacote("a.zip"), PastaPluginsSistema + "a.zip");
  EXPECT_EQ(CaminhoDoPacote("nenhum.zip"), PastaPlugins + "nenhum.zip");

  const std::string copia = PacoteDoUsuario("a.zip");
  EXPECT_EQ(copia, PastaPlugins + "a.zip");
  EXPECT_EQ(LerArquivo(copia), original);
  EXPECT_EQ(Arvore(PastaPlugins), (std::vector<std::string>{"a.zip"}));  // no temporary left
  EXPECT_EQ(CaminhoDoPacote("a.zip"), copia);

  EscreverArquivo(copia, "alterado");
  EXPECT_EQ(PacoteDoUsuario("a.zip"), copia);
  EXPECT_EQ(LerArquivo(copia), "alterado");  // not copied again over the user's changes
  EXPECT_EQ(LerArquivo(PastaPluginsSistema + "a.zip"), original);
}

// A system folder nobody may write (here: the installation's marker; root writes anywhere):
// the settings and the lock's folder are the user's configuration folder.
TEST_F(Instalado, ConfiguracaoNaPastaDoUsuario) {
  TPrograma programa(sistema + "ondrix");
  EXPECT_EQ(PastaConfiguracao, tmp.Caminho() + "config/ondrix/");
  EXPECT_EQ(PastaResultados, tmp.Caminho() + "dados/ondrix/resultados/");
  EscreverArquivo(Pasta(PastaConfiguracao) + "ondrix.ini", "[extracao]\nmembro=1\n");
  EscreverArquivo(sistema + "ondrix.ini", "[extracao]\nmembro=1G\n");  // not read
  Pacote(PastaPluginsSistema + "a.zip", "A");
  TAtalhos atalhos;
  atalhos.Carregar();
  ASSERT_EQ(mensagens.caixas.size(), 1u);
  EXPECT_NE(mensagens.caixas[0].texto.find("escreva em " + PastaConfiguracao + "ondrix.ini"), std::string::npos)
      << mensagens.caixas[0].texto;
}
