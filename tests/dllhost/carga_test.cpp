// Loading a plug-in, listing its entries and running them, in the orders the catalogue and
// ExecutarLink use.
#include <fstream>
#include <stdexcept>
#include <utility>

#include "ApoioPlugins.h"
#include "Erros.h"

namespace {

using Entradas = std::vector<std::pair<std::string, std::string>>;

// What the catalogue does with a library: load it, then ObterLink 0, 1, 2, ... until false.
Entradas Listar(TDllHandler& handler) {
  Entradas entradas;
  std::string nome, documento;
  for (int32_t i = 0; handler.ObterLink(i, nome, documento); ++i) entradas.emplace_back(nome, documento);
  return entradas;
}

// What running one entry does with the shared handler.
void Rodar(const std::string& arquivo, int32_t indice) {
  DllHandler->SetArquivo(arquivo);
  DllHandler->Carregar();
  DllHandler->EnviarConexao();
  DllHandler->Executar(indice);
}

}  // namespace

TEST_F(TesteHost, CatalogoDepoisTresExecucoesNaOrdemDoContrato) {
  const std::string arquivo = Copia("plugin_gravador");
  TDllHandler privado;
  privado.SetArquivo(arquivo);
  privado.Carregar();
  // Entry 1 hands out NULL strings with ok 0x80, entry 2 an empty doc with ok 0xFF.
  EXPECT_EQ(Listar(privado), (Entradas{{"Primeira", "<p>Documento da primeira</p>"}, {"", ""}, {"Terceira", ""}}));

  DllHandler = std::make_unique<TDllHandler>();
  for (int vez = 0; vez < 3; ++vez) Rodar(arquivo, 2);
  // dlopen hands back the one instance: its globals survive from the listing to every run.
  EXPECT_EQ(DllHandler->Modulo, privado.Modulo);

  const std::string ws = "Get_Workspace(" + pasta_ + "/workspace/)\n";
  const std::string run = ws + "Send_RConnection(NULL)\nExecuta(2)\n";
  EXPECT_EQ(Funcao<const char* (*)()>(privado, "Gravador_Registro")(),
            ws + "GetLink(0)\nGetLink(1)\nGetLink(2)\nGetLink(3)\n" + run + run + run);
  EXPECT_TRUE(mensagens_.caixas.empty());
}

TEST_F(TesteHost, ExportacoesOpcionaisAusentesSaoPuladasEmSilencio) {
  // Only GetLink and Executa.
  const std::string minimo = Copia("plugin_minimo");
  TDllHandler privado;
  privado.SetArquivo(minimo);
  privado.Carregar();
  EXPECT_EQ(Listar(privado), (Entradas{{"Mínimo", "<b>Só duas funções</b>"}}));
  DllHandler = std::make_unique<TDllHandler>();
  Rodar(minimo, 0);
  Rodar(minimo, 4);
  EXPECT_EQ(Funcao<int (*)()>(privado, "Minimo_Execucoes")(), 1 + 5);

  // No GetLink: no entries, outputs untouched.
  TDllHandler semGetLink;
  semGetLink.SetArquivo(Copia("plugin_falha_envio"));
  semGetLink.Carregar();
  std::string nome = "intocado", documento = "intocado";
  EXPECT_FALSE(semGetLink.ObterLink(0, nome, documento));
  EXPECT_EQ(nome, "intocado");
  EXPECT_EQ(documento, "intocado");

  EXPECT_TRUE(mensagens_.caixas.empty());
}

TEST_F(TesteHost, GetLinkFalsoNoIndiceZeroNaoDaEntradas) {
  TDllHandler handler;
  handler.SetArquivo(Copia("plugin_nenhum"));
  handler.Carregar();
  EXPECT_TRUE(Listar(handler).empty());
  EXPECT_EQ(Funcao<int (*)()>(handler, "Nenhum_Chamadas")(), 1);
  EXPECT_TRUE(mensagens_.caixas.empty());
}

TEST_F(TesteHost, BibliotecaQueNaoCarrega) {
  std::ofstream(pasta_ + "/texto.so") << "isto não é uma biblioteca\n";
  std::filesystem::create_directory(pasta_ + "/pasta.so");
  struct Caso {
    const char* porque;
    std::string arquivo;
  };
  const Caso casos[] = {
      {"arquivo ausente", pasta_ + "/ausente.so"},
      {"não é uma biblioteca", pasta_ + "/texto.so"},
      {"uma pasta", pasta_ + "/pasta.so"},
      {"main vazio: só a pasta do pacote", pasta_ + "/"},
      {"símbolo que nenhuma biblioteca define", Copia("plugin_simbolo_ausente")},
      // A bare name is a file, not a search of the system's libraries.
      {"nome sem pasta", "libc.so.6"},
      {"vazio", ""},
  };
  const std::string gravador = Copia("plugin_gravador");
  for (const auto& c : casos) {
    SCOPED_TRACE(c.porque);
    TDllHandler handler;
    handler.SetArquivo(gravador);
    handler.Carregar();
    handler.SetArquivo(c.arquivo);
    EXPECT_EQ(MensagemDoErro([&] { handler.Carregar(); }), "Não foi possível carregar plug-in");
    EXPECT_EQ(handler.Modulo, nullptr);
    // Nothing of the library loaded before is reached through the failed load.
    EXPECT_EQ(MensagemDoErro([&] { handler.Executar(0); }), "Não encontrado procedimento \"Executa()\"");
  }
  TDllHandler gravado;
  gravado.SetArquivo(gravador);
  gravado.Carregar();
  EXPECT_EQ(std::string(Funcao<const char* (*)()>(gravado, "Gravador_Registro")()).find("Executa"),
            std::string::npos);
  EXPECT_TRUE(mensagens_.caixas.empty());
}

TEST_F(TesteHost, ExecutaAusente) {
  const std::string arquivo = Copia("plugin_sem_executa");
  TDllHandler privado;
  privado.SetArquivo(arquivo);
  privado.Carregar();
  EXPECT_EQ(Listar(privado), (Entradas{{"Sem Executa", ""}}));
  DllHandler = std::make_unique<TDllHandler>();
  EXPECT_EQ(MensagemDoErro([&] { Rodar(arquivo, 0); }), "Não encontrado procedimento \"Executa()\"");
  // A handler that never loaded anything finds no export, not even one visible process-wide.
  ASSERT_NE(dlopen(Copia("plugin_minimo").c_str(), RTLD_NOW | RTLD_GLOBAL), nullptr);
  TDllHandler novo;
  EXPECT_EQ(MensagemDoErro([&] { novo.Executar(0); }), "Não encontrado procedimento \"Executa()\"");
  std::string nome, documento;
  EXPECT_FALSE(novo.ObterLink(0, nome, documento));
  EXPECT_TRUE(mensagens_.caixas.empty());
}
