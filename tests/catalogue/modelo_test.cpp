#include "uImpParse.h"

#include <gtest/gtest.h>

namespace {
std::unique_ptr<TSecao> Secao(const std::string& nome) {
  auto s = std::make_unique<TSecao>();
  s->Nome = nome;
  return s;
}

std::unique_ptr<TLink> Link(const std::string& nome) {
  auto l = std::make_unique<TLink>();
  l->Nome = nome;
  return l;
}
}  // namespace

TEST(Modelo, IdsSaoDoCatalogoInteiroNaOrdemEmQueEntram) {
  TAtalhos atalhos;
  TSecao* a = atalhos.Secoes.Adicionar(Secao("A"));
  TSecao* b = atalhos.Secoes.Adicionar(Secao("B"));
  a->AdicionarLink(Link("a1"));
  b->AdicionarLink(Link("b1"));
  b->AdicionarLink(Link("b2"));
  a->AdicionarLink(Link("a2"));
  EXPECT_EQ(a->Itens[0]->Id, 1);
  EXPECT_EQ(a->Itens[1]->Id, 4);
  EXPECT_EQ(b->Itens[0]->Id, 2);
  EXPECT_EQ(b->Itens[1]->Id, 3);
  EXPECT_EQ(ProximoId, 4);

  TAtalhos novo;
  TSecao* c = novo.Secoes.Adicionar(Secao("C"));
  EXPECT_EQ(c->AdicionarLink(Link("c1"))->Id, 1);
}

TEST(Modelo, EnumeracaoDaVerdadeiroAbaixoDaContagemEFalsoDepois) {
  TAtalhos atalhos;
  TSecao* s = atalhos.Secoes.Adicionar(Secao("S"));
  s->AdicionarLink(Link("x"));
  s->AdicionarLink(Link("y"));

  struct Caso {
    int32_t indice;
    bool achou;
  };
  for (const Caso c : {Caso{0, true}, Caso{1, true}, Caso{2, false}, Caso{-1, false}, Caso{1000, false}}) {
    SCOPED_TRACE(c.indice);
    TLink* link = reinterpret_cast<TLink*>(0x1);
    EXPECT_EQ(s->ObterLink(c.indice, link), c.achou);
    EXPECT_EQ(link != nullptr, c.achou);
    TSecao* secao = reinterpret_cast<TSecao*>(0x1);
    EXPECT_EQ(atalhos.Secoes.Obter(c.indice, secao), c.indice == 0);
    EXPECT_EQ(secao != nullptr, c.indice == 0);
  }
}

TEST(Modelo, ProcurarIgnoraCaixaSoDasLetrasAscii) {
  TAtalhos atalhos;
  atalhos.Secoes.Adicionar(Secao("Dados"));
  atalhos.Secoes.Adicionar(Secao("Análise"));
  atalhos.Secoes.Adicionar(Secao("dados"));  // never reached: the first match wins

  struct Caso {
    const char* nome;
    int esperado;  // index in Itens, -1 for none
  };
  const Caso casos[] = {
      {"Dados", 0}, {"DADOS", 0}, {"dAdOs", 0}, {"Análise", 1}, {"ANáLISE", 1},
      {"ANÁLISE", -1}, {"Dados ", -1}, {"", -1},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TSecao* achada = atalhos.Secoes.Procurar(c.nome);
    EXPECT_EQ(achada, c.esperado < 0 ? nullptr : atalhos.Secoes.Itens[static_cast<size_t>(c.esperado)].get());
  }
  EXPECT_EQ(atalhos.Secoes.Procurar("DADOS")->Nome, "Dados");
}

TEST(Modelo, PacotesNumeradosEmOrdem) {
  TPlugIns plugins;
  EXPECT_EQ(plugins.Contador, 0);
  for (const char* esperado : {"1/", "2/", "3/"}) {
    auto p = std::make_unique<TPlugIn>();
    p->Pacote = "x.zip";
    EXPECT_EQ(plugins.Adicionar(std::move(p))->SubPasta, esperado);
  }
  EXPECT_EQ(plugins.Contador, 3);
  EXPECT_EQ(plugins.Itens.size(), 3u);
}

TEST(Modelo, ModuloCriaELiberaOsObjetosDoProcesso) {
  InicializarCatalogo();
  ASSERT_TRUE(PlugIns);
  EXPECT_EQ(PlugIns->Contador, 0);
  FinalizarCatalogo();
  EXPECT_FALSE(PlugIns);
}
