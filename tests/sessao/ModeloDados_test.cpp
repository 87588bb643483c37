// The paging table model over a fake page source, and the active data sets' bookkeeping: what a
// view sees before and after a block arrives, the last short block, the bound on blocks kept, a
// busy R, a source that fails or answers with the wrong size; the description R gives of a data
// frame read back, and names made valid for R.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DadosAtivos.h"
#include "ModeloDados.h"

namespace {

using TValores = std::vector<std::optional<std::string>>;

// Cell (l, c) is "l:c"; every seventh row of column 1 is missing.
struct TFonteFalsa : IFontePaginas {
  int64_t linhas = 0;
  int colunas = 0;
  bool ocupada = false;
  bool falhar = false;
  bool tamanhoErrado = false;
  std::vector<int64_t>* lidas;
  TFonteFalsa(int64_t l, int c, std::vector<int64_t>* registro) : linhas(l), colunas(c), lidas(registro) {}
  std::optional<TValores> Ler(int64_t inicio, int64_t n) override {
    if (ocupada) return std::nullopt;
    if (falhar) throw std::runtime_error("Error: sem dados");
    lidas->push_back(inicio);
    n = std::min(n, linhas - inicio);
    TValores v;
    for (int c = 0; c < colunas; ++c)
      for (int64_t l = inicio; l < inicio + n; ++l)
        v.push_back(c == 1 && l % 7 == 0 ? std::nullopt : std::optional<std::string>(std::to_string(l) + ":" + std::to_string(c)));
    if (tamanhoErrado) v.pop_back();
    return v;
  }
};

TConjuntoDados Conjunto(int64_t linhas, int colunas) {
  TConjuntoDados c;
  c.nome = "d";
  c.linhas = linhas;
  for (int i = 0; i < colunas; ++i)
    c.colunas.push_back({"c" + std::to_string(i), i == 2 ? TColunaDados::TTipo::Fator : TColunaDados::TTipo::Numero,
                         i == 2 ? std::vector<std::string>{"a", "b"} : std::vector<std::string>{}, 0});
  return c;
}

class ModeloDados : public ::testing::Test {
 protected:
  void Abrir(int64_t linhas, int colunas) {
    auto f = std::make_unique<TFonteFalsa>(linhas, colunas, &lidas);
    fonte = f.get();
    const TConjuntoDados c = Conjunto(linhas, colunas);
    modelo.Definir(&c, std::move(f));
  }
  QString Celula(int l, int c) { return modelo.data(modelo.index(l, c)).toString(); }
  bool Pendente(int l) { return modelo.data(modelo.index(l, 0), TModeloDados::PapelPendente).toBool(); }

  TModeloDados modelo;
  TFonteFalsa* fonte = nullptr;
  std::vector<int64_t> lidas;
};

TEST_F(ModeloDados, UmBlocoChegaDepoisDePedidoEAvisaAsLinhasDele) {
  Abrir(1000000, 20);
  EXPECT_EQ(modelo.rowCount(), 1000000);
  EXPECT_EQ(modelo.columnCount(), 20);
  QSignalSpy mudancas(&modelo, &QAbstractItemModel::dataChanged);

  const int linha = 500123;
  EXPECT_EQ(Celula(linha, 0), QStringLiteral("…"));
  EXPECT_TRUE(Pendente(linha));
  EXPECT_TRUE(lidas.empty());  // nothing read while the view paints
  QCoreApplication::processEvents();  // the next turn reads it

  ASSERT_EQ(lidas, std::vector<int64_t>{500100});
  EXPECT_FALSE(Pendente(linha));
  EXPECT_EQ(Celula(linha, 0), QStringLiteral("500123:0"));
  EXPECT_EQ(Celula(linha, 19), QStringLiteral("500123:19"));
  EXPECT_EQ(Celula(500129, 1), QStringLiteral("NA"));  // 500129 = 7 * 71447
  EXPECT_TRUE(modelo.data(modelo.index(500129, 1), TModeloDados::PapelAusente).toBool());
  EXPECT_FALSE(modelo.data(modelo.index(500129, 0), TModeloDados::PapelAusente).toBool());
  ASSERT_EQ(mudancas.count(), 1);
  EXPECT_EQ(mudancas[0][0].toModelIndex(), modelo.index(500100, 0));
  EXPECT_EQ(mudancas[0][1].toModelIndex(), modelo.index(500199, 19));
}

TEST_F(ModeloDados, PrimeiraMeioEUltimaLinhaDeUmBlocoCurtoNoFim) {
  Abrir(250, 3);  // the third block has 50 rows
  for (int l : {0, 99, 100, 199, 200, 249}) Celula(l, 0);
  modelo.LerPendentes();
  EXPECT_EQ(lidas.size(), 3u);
  for (int l : {0, 99, 100, 199, 200, 249}) {
    SCOPED_TRACE(l);
    EXPECT_EQ(Celula(l, 2), QString::number(l) + QStringLiteral(":2"));
  }
}

TEST_F(ModeloDados, GuardaPoucosBlocosEOsMenosVistosSaemPrimeiro) {
  Abrir(10000, 2);
  modelo.DefinirMaximoPaginas(2);
  auto ver = [&](int l) {
    Celula(l, 0);
    modelo.LerPendentes();
  };
  ver(0);
  ver(200);
  ver(0);    // block 0 seen again: block 1 is now the older one
  ver(400);  // block 1 goes
  EXPECT_EQ(modelo.PaginasGuardadas(), 2u);
  lidas.clear();
  ver(0);
  EXPECT_TRUE(lidas.empty());
  ver(200);
  EXPECT_EQ(lidas, std::vector<int64_t>{200});
}

TEST_F(ModeloDados, OsUltimosPedidosSaoLidosPrimeiro) {
  Abrir(10000, 1);
  for (int l : {0, 2000, 4000}) Celula(l, 0);
  modelo.LerPendentes();
  EXPECT_EQ(lidas, (std::vector<int64_t>{4000, 2000, 0}));
}

TEST_F(ModeloDados, ComORDocupadoEsperaERetomaDepois) {
  Abrir(1000, 2);
  fonte->ocupada = true;
  Celula(10, 0);
  modelo.LerPendentes();
  EXPECT_TRUE(Pendente(10));
  fonte->ocupada = false;
  modelo.Retomar();
  QCoreApplication::processEvents();
  EXPECT_EQ(Celula(10, 1), QStringLiteral("10:1"));
}

TEST_F(ModeloDados, UmaFonteQueFalhaOuErraOTamanhoDeixaAsLinhasPendentesEDizPorque) {
  struct Caso {
    const char* nome;
    bool falhar, tamanhoErrado;
    std::string erro;
  };
  for (const Caso& caso : {Caso{"erro do R", true, false, "Error: sem dados"},
                           Caso{"tamanho errado", false, true, "o R devolveu 199 valores para 100 linhas de 2 colunas"}}) {
    SCOPED_TRACE(caso.nome);
    Abrir(1000, 2);
    fonte->falhar = caso.falhar;
    fonte->tamanhoErrado = caso.tamanhoErrado;
    Celula(0, 0);
    modelo.LerPendentes();
    EXPECT_TRUE(Pendente(0));
    EXPECT_EQ(modelo.Erro(), caso.erro);
    // Fixed, a reload reads it.
    fonte->falhar = fonte->tamanhoErrado = false;
    modelo.Recarregar();
    Celula(0, 0);
    modelo.LerPendentes();
    EXPECT_EQ(Celula(0, 0), QStringLiteral("0:0"));
    EXPECT_EQ(modelo.Erro(), "");
  }
}

TEST_F(ModeloDados, CabecalhosDizemOTipoEOsNiveis) {
  Abrir(5, 3);
  EXPECT_EQ(modelo.headerData(0, Qt::Horizontal).toString(), QStringLiteral("c0\n(número)"));
  EXPECT_EQ(modelo.headerData(2, Qt::Horizontal).toString(), QStringLiteral("c2\n(fator, 2 níveis)"));
  EXPECT_TRUE(modelo.headerData(2, Qt::Horizontal, Qt::ToolTipRole).toString().contains(QStringLiteral("Níveis: a, b")));
  EXPECT_EQ(modelo.headerData(4, Qt::Vertical).toString(), QStringLiteral("5"));
  modelo.Definir(nullptr, nullptr);
  EXPECT_EQ(modelo.rowCount(), 0);
  EXPECT_EQ(modelo.columnCount(), 0);
}

TEST(DadosAtivos, DescricaoDoRLida) {
  const TValores v = {"3", "2", "x", "numero", "1", "0", "g", "fator", "0", "2", "a", "b"};
  const auto c = TDadosAtivos::LerDescricao("d", v);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->linhas, 3);
  ASSERT_EQ(c->colunas.size(), 2u);
  EXPECT_EQ(c->colunas[0].tipo, TColunaDados::TTipo::Numero);
  EXPECT_EQ(c->colunas[0].ausentes, 1);
  EXPECT_EQ(c->colunas[1].tipo, TColunaDados::TTipo::Fator);
  EXPECT_EQ(c->colunas[1].niveis, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(TDadosAtivos::LerDescricao("d", {}));  // no such data frame

  // Answers of another shape are refused, never read past their end.
  for (const TValores& errado : {TValores{"3"}, TValores{"3", "1", "x", "numero", "0"}, TValores{"3", "1", "x", "fator", "0", "5", "a"},
                                 TValores{"-1", "0"}, TValores{"3", "0", "sobra"}, TValores{std::nullopt, "0"},
                                 TValores{"3x", "0"}}) {
    EXPECT_THROW(TDadosAtivos::LerDescricao("d", errado), std::runtime_error);
  }
}

TEST(DadosAtivos, AtivoRegistradoTrocadoEPerdido) {
  TDadosAtivos d;
  QSignalSpy ativo(&d, &TDadosAtivos::AtivoMudou);
  EXPECT_EQ(d.Nome(), "");
  EXPECT_EQ(d.CodigoPreparacao(), "dados_ativos <- NULL; nome_dados_ativos <- NULL");
  d.Registrar({"a", 3, {}, ""});
  d.Registrar({"b\"$", 5, {}, ""});
  EXPECT_EQ(d.Nome(), "b\"$");
  EXPECT_EQ(d.Linhas(), 5);
  EXPECT_EQ(d.CodigoPreparacao(),
            "nome_dados_ativos <- \"b\\\"$\"; dados_ativos <- get(\"b\\\"$\", envir = globalenv(), inherits = FALSE)");
  EXPECT_FALSE(d.DefinirAtivo("c"));
  EXPECT_EQ(d.Nome(), "b\"$");
  EXPECT_TRUE(d.DefinirAtivo("a"));
  EXPECT_EQ(ativo.count(), 3);

  // R removed "a" and changed "b\"$": the last opened becomes active.
  std::map<std::string, TValores> respostas = {{"a", {}}, {"b\"$", {"7", "0"}}};
  d.Atualizar([&](const std::string& codigo) {
    for (const auto& [nome, v] : respostas)
      if (codigo == TDadosAtivos::CodigoDescrever(nome)) return v;
    throw std::runtime_error("consulta inesperada");
  });
  ASSERT_EQ(d.Conjuntos().size(), 1u);
  EXPECT_EQ(d.Nome(), "b\"$");
  EXPECT_EQ(d.Linhas(), 7);
  EXPECT_EQ(ativo.count(), 4);
  d.Limpar();
  EXPECT_EQ(d.Nome(), "");
  EXPECT_TRUE(d.Colunas().empty());
}

TEST(DadosAtivos, NomesValidosParaOR) {
  const std::pair<const char*, const char*> casos[] = {
      {"dados", "dados"},           {"vendas 2024", "vendas.2024"}, {"2024-vendas", "X2024.vendas"},
      {"_x", "X_x"},                {".5a", "X.5a"},                {".oculto", ".oculto"},
      {"população", "população"},   {"if", "if."},                  {"TRUE", "TRUE."},
      {"", "dados"},                {"  ", "dados"},                {"a\"b$c\\d", "a.b.c.d"},
      {"...", "X..."},              {"..2", "X..2"},
  };
  for (const auto& [entrada, esperado] : casos) EXPECT_EQ(NomeRValido(entrada), esperado) << entrada;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
