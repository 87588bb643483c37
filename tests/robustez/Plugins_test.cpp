// Native plug-ins that fault, throw, hand out bad strings or are no library at all, through
// the loader and ExecutarLink: every failure is a message or a raised error, the program goes
// on, and a good plug-in beside them keeps working.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "Fotografia.h"
#include "Programa.h"
#include "Zip.h"
#include "ZipCru.h"
#include "uDefOndrix.h"
#include "uDllCall.h"

namespace fs = std::filesystem;

namespace {

std::string Biblioteca(const std::string& nome) { return LerArquivo(ONDRIX_PLUGINS_ROBUSTEZ + nome + ".so"); }

std::string PacoteDll(const std::string& pagina, const std::string& arquivo, const std::string& bytes) {
  return ZipCru({{"index", Indice(pagina, arquivo)}, {arquivo, bytes}});
}

std::string ErroDe(const TLink& link) {
  try {
    ExecutarLink(link);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(nada lançado)";
}

}  // namespace

TEST(Plugins, FalhasViramMensagensOuErrosEOProgramaSegue) {
  TPastaTemporaria tmp;
  TPrograma programa(tmp.Caminho() + "prog/ondrix");
  const std::string bom = Biblioteca("plugin_bom");
  std::string executavel = LerArquivo("/proc/self/exe");
  struct TPacote {
    std::string nome, pagina, arquivo, bytes;
  };
  const std::vector<TPacote> pacotes = {
      {"a-memoria.zip", "Memória", "plugin_memoria.so", Biblioteca("plugin_memoria")},
      {"b-lanca.zip", "Exceções", "plugin_lanca.so", Biblioteca("plugin_lanca")},
      {"c-ponteiros.zip", "Ponteiros", "plugin_ponteiros.so", Biblioteca("plugin_ponteiros")},
      {"d-texto.zip", "Texto", "texto.so", "isto não é uma biblioteca\n"},
      {"e-vazio.zip", "Vazio", "vazio.so", ""},
      {"f-executavel.zip", "Executável", "programa.so", executavel},
      {"g-cortada.zip", "Cortada", "cortada.so", bom.substr(0, 4096)},
      {"z-bom.zip", "Boa", "plugin_bom.so", bom},
  };
  for (const auto& p : pacotes) EscreverArquivo(PastaPlugins + p.nome, PacoteDll(p.pagina, p.arquivo, p.bytes));

  TMensagensGravadas mensagens;
  TAtalhos atalhos;
  atalhos.Carregar();

  auto pasta = [&](int n) { return PastaTemp + std::to_string(n) + "/"; };
  const std::string naoCarrega = "Não foi possível carregar plug-in";
  const std::vector<TCaixa> esperadas = {
      {TTipoMensagem::Erro, "Erro ao acessar " + pasta(1) + "plugin_memoria.so"},
      {TTipoMensagem::Erro, "Erro ao acessar " + pasta(2) + "plugin_lanca.so"},
      {TTipoMensagem::Erro, "Erro ao acessar " + pasta(3) + "plugin_ponteiros.so"},
      {TTipoMensagem::Informacao, "Não foi possível carregar plugin \"d-texto.zip\": " + naoCarrega},
      {TTipoMensagem::Informacao, "Não foi possível carregar plugin \"e-vazio.zip\": " + naoCarrega},
      {TTipoMensagem::Informacao, "Não foi possível carregar plugin \"f-executavel.zip\": " + naoCarrega},
      {TTipoMensagem::Informacao, "Não foi possível carregar plugin \"g-cortada.zip\": " + naoCarrega},
  };
  EXPECT_EQ(mensagens.caixas, esperadas);

  // Entries delivered before a fault stay; every section stays, some empty.
  std::vector<std::string> esperadasEntradas = {
      "Memória | Escreve no nada | plugin_memoria.so |  | a-memoria.zip | " + pasta(1),
      "Memória | Estoura a pilha | plugin_memoria.so |  | a-memoria.zip | " + pasta(1),
      "Exceções | Lança | plugin_lanca.so |  | b-lanca.zip | " + pasta(2),
      "Boa | Boa | plugin_bom.so | <p>funciona</p> | z-bom.zip | " + pasta(8),
  };
  EXPECT_EQ(Entradas(atalhos), esperadasEntradas);
  EXPECT_EQ(atalhos.Secoes.Itens.size(), pacotes.size());

  std::vector<const TLink*> links;
  for (const auto& s : atalhos.Secoes.Itens)
    for (const auto& l : s->Itens) links.push_back(l.get());
  ASSERT_EQ(links.size(), 4u);
  const std::string prefixoMemoria = "Erro em Executa() de " + pasta(1) + "plugin_memoria.so: sinal SIGSEGV";
  const std::string lanca = "Erro em Executa() de " + pasta(2) + "plugin_lanca.so: exceção: Executa quebrou";
  // Each fault, three times over, with the good plug-in run in between.
  for (int vez = 1; vez <= 3; ++vez) {
    SCOPED_TRACE(vez);
    EXPECT_EQ(ErroDe(*links[0]).rfind(prefixoMemoria, 0), 0u) << ErroDe(*links[0]);
    EXPECT_EQ(ErroDe(*links[1]).rfind(prefixoMemoria, 0), 0u) << ErroDe(*links[1]);
    EXPECT_EQ(ErroDe(*links[2]), lanca);
    EXPECT_NO_THROW(ExecutarLink(*links[3]));
  }
  EXPECT_EQ(LerArquivo(PastaWorkspace + "bom.txt"), "executou 0\nexecutou 0\nexecutou 0\n");
  EXPECT_EQ(mensagens.caixas.size(), esperadas.size());
}

// A library cut short (a broken download, a damaged package) used to bring the program down
// with SIGBUS inside dlopen; now it is one that cannot be loaded.
TEST(Plugins, BibliotecaCortadaNaoDerrubaOPrograma) {
  TPastaTemporaria tmp;
  TPrograma programa(tmp.Caminho() + "prog/ondrix");
  const std::string inteira = Biblioteca("plugin_bom");
  for (size_t tamanho : {size_t{64}, size_t{4096}, inteira.size() / 2}) {
    SCOPED_TRACE(tamanho);
    const std::string caminho = tmp.Caminho() + "cortada" + std::to_string(tamanho) + ".so";
    EscreverArquivo(caminho, inteira.substr(0, tamanho));
    TDllHandler dll;
    dll.SetArquivo(caminho);
    try {
      dll.Carregar();
      ADD_FAILURE() << "carregou";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Não foi possível carregar plug-in");
    }
  }
  // The whole library still loads.
  EscreverArquivo(tmp.Caminho() + "inteira.so", inteira);
  TDllHandler dll;
  dll.SetArquivo(tmp.Caminho() + "inteira.so");
  EXPECT_NO_THROW(dll.Carregar());
}

// A GetLink that never answers false used to list until memory ran out at start-up; a library
// now lists at most LimiteEntradasPorBiblioteca entries and LimiteTextoPorBiblioteca bytes of
// captions and documentation, and one that offers more is named.
TEST(Plugins, ListagemSemFimParaNoLimiteComMensagem) {
  TPastaTemporaria tmp;
  TPrograma programa(tmp.Caminho() + "prog/ondrix");
  const std::string biblioteca = Biblioteca("plugin_entradas");
  const int32_t limite = LimiteEntradasPorBiblioteca;
  const std::string demais = " lista mais de 10000 entradas; só as 10000 primeiras foram carregadas";
  // Each "grandes" entry carries just under 1 MiB, so 64 of them fit in the 64 MiB.
  const std::string texto = " lista mais de 64 MiB de nomes e documentação; só as 64 primeiras entradas foram carregadas";
  struct TCaso {
    std::string arquivo;
    int32_t entradas;  // what the catalogue holds afterwards
    std::string mensagem;  // after "O plug-in <library>"; empty: none
  };
  const std::vector<TCaso> casos = {
      {"entradas_" + std::to_string(limite - 1) + ".so", limite - 1, ""},
      {"entradas_" + std::to_string(limite) + ".so", limite, ""},
      {"entradas_" + std::to_string(limite + 1) + ".so", limite, demais},
      {"infinitas.so", limite, demais},
      {"grandes_64.so", 64, ""},
      {"grandes.so", 64, texto},
  };
  for (size_t i = 0; i < casos.size(); ++i)
    EscreverArquivo(PastaPlugins + std::to_string(i) + ".zip",
                    PacoteDll("Seção " + std::to_string(i), casos[i].arquivo, biblioteca));

  TMensagensGravadas mensagens;
  TAtalhos atalhos;
  atalhos.Carregar();

  std::vector<TCaixa> esperadas;
  ASSERT_EQ(atalhos.Secoes.Itens.size(), casos.size());
  for (size_t i = 0; i < casos.size(); ++i) {
    SCOPED_TRACE(casos[i].arquivo);
    const TSecao& secao = *atalhos.Secoes.Itens[i];
    ASSERT_EQ(secao.Itens.size(), static_cast<size_t>(casos[i].entradas));
    EXPECT_EQ(secao.Itens.front()->Nome, "Entrada 0");
    EXPECT_EQ(secao.Itens.back()->Nome, "Entrada " + std::to_string(casos[i].entradas - 1));
    EXPECT_EQ(secao.Itens.back()->IndiceDll, casos[i].entradas - 1);
    if (!casos[i].mensagem.empty())
      esperadas.emplace_back(TTipoMensagem::Erro,
                             "O plug-in " + PastaTemp + std::to_string(i + 1) + "/" + casos[i].arquivo + casos[i].mensagem);
  }
  EXPECT_EQ(mensagens.caixas, esperadas);
}
