// The options and requirements a package declares in its index, read through the loader.
#include <gtest/gtest.h>

#include <functional>

#include "OpcoesPacote.h"
#include "Programa.h"
#include "Zip.h"
#include "uDefOndrix.h"
#include "uImpParse.h"

namespace {

class Declaracao : public TProgramaTemporario {
 protected:
  // Loads one script package whose index ends with `resto`; its entry.
  const TLink& Carregar(const std::string& resto) {
    EscreverZip(PastaPlugins + "p.zip", {{"index", Indice("P", "p.R", "name=P\n" + resto)}, {"p.R", "1"}});
    atalhos_ = std::make_unique<TAtalhos>();
    atalhos_->Carregar();
    if (atalhos_->Secoes.Itens.size() != 1 || atalhos_->Secoes.Itens[0]->Itens.size() != 1)
      throw std::runtime_error("the entry did not load");
    return *atalhos_->Secoes.Itens[0]->Itens[0];
  }
  std::unique_ptr<TAtalhos> atalhos_;
};

using T = TValorR;

struct CasoValido {
  const char* descricao;
  std::string secoes;
  TTipoOpcao tipo;
  TValorR padrao;
  std::function<void(const TOpcao&)> conferir;
};

}  // namespace

TEST_F(Declaracao, CadaTipoComOSeuPadrao) {
  const CasoValido casos[] = {
      {"coluna numérica, uma só, obrigatória por padrão",
       "[opcao y]\ntipo=coluna\ncolunas=numérica\nrotulo=Variável\najuda=A resposta\n", TTipoOpcao::Coluna, T::Nulo(),
       [](const TOpcao& o) {
         EXPECT_EQ(o.Colunas, TTipoColuna::Numerica);
         EXPECT_FALSE(o.Varias);
         EXPECT_TRUE(o.Obrigatoria);
         EXPECT_EQ(o.Rotulo, "Variável");
         EXPECT_EQ(o.Ajuda, "A resposta");
       }},
      {"várias colunas com padrão, acentos opcionais",
       "[opcao x]\nTIPO=Coluna\ncolunas=fator\nvarias=sim\nobrigatória=não\npadrão=a|b c\n", TTipoOpcao::Coluna,
       T::Textos({"a", "b c"}),
       [](const TOpcao& o) {
         EXPECT_EQ(o.Colunas, TTipoColuna::Fator);
         EXPECT_TRUE(o.Varias);
         EXPECT_FALSE(o.Obrigatoria);
         EXPECT_EQ(o.Rotulo, "x");  // the name, without a label
       }},
      {"várias colunas sem padrão: nenhuma", "[opcao x]\ntipo=coluna\nvárias=sim\n", TTipoOpcao::Coluna, T::Textos({}),
       [](const TOpcao& o) { EXPECT_EQ(o.Colunas, TTipoColuna::Qualquer); }},
      {"número com vírgula, intervalo e passo",
       "[opcao nivel]\ntipo=número\npadrao=0,95\nminimo=0.5\nmáximo=0.999\npasso=0.01\ncaixa=Intervalo\naba=Avançado\n",
       TTipoOpcao::Numero, T::Numero(0.95),
       [](const TOpcao& o) {
         EXPECT_EQ(o.Minimo, 0.5);
         EXPECT_EQ(o.Maximo, 0.999);
         EXPECT_EQ(o.Passo, 0.01);
         EXPECT_EQ(o.Caixa, "Intervalo");
         EXPECT_EQ(o.Aba, "Avançado");
       }},
      {"número sem limites", "[opcao mu]\ntipo=numero\npadrao=-1e3\n", TTipoOpcao::Numero, T::Numero(-1000),
       [](const TOpcao& o) { EXPECT_FALSE(o.Minimo || o.Maximo || o.Passo); }},
      {"inteiro", "[opcao n]\ntipo=inteiro\npadrao=10\nminimo=1\n", TTipoOpcao::Inteiro, T::Inteiro(10), nullptr},
      {"escolha: poucos valores são botões, o padrão é o primeiro",
       "[opcao alt]\ntipo=escolha\nvalores=two.sided|less|greater\nrotulos=Bilateral|Menor|Maior\n",
       TTipoOpcao::Escolha, T::Texto("two.sided"),
       [](const TOpcao& o) {
         EXPECT_TRUE(o.Botoes);
         EXPECT_EQ(o.Rotulos, (std::vector<std::string>{"Bilateral", "Menor", "Maior"}));
       }},
      {"escolha numa lista", "[opcao m]\ntipo=escolha\nvalores=a|b\nexibir=lista\npadrao=b\n", TTipoOpcao::Escolha,
       T::Texto("b"),
       [](const TOpcao& o) {
         EXPECT_FALSE(o.Botoes);
         EXPECT_EQ(o.Rotulos, o.Valores);
       }},
      {"sim/não", "[opcao grafico]\ntipo=sim/não\npadrao=sim\n", TTipoOpcao::SimNao, T::Logico(true), nullptr},
      {"sim/nao sem padrão é não", "[opcao g]\ntipo=sim/nao\n", TTipoOpcao::SimNao, T::Logico(false), nullptr},
      {"texto", "[opcao titulo]\ntipo=texto\npadrao=\"  Meu título \"\n", TTipoOpcao::Texto, T::Texto("  Meu título "),
       [](const TOpcao& o) { EXPECT_FALSE(o.Obrigatoria); }},
      {"arquivo sem padrão, obrigatório por padrão", "[opcao saida]\ntipo=arquivo\nfiltro=CSV (*.csv)\n",
       TTipoOpcao::Arquivo, T::Nulo(),
       [](const TOpcao& o) {
         EXPECT_TRUE(o.Obrigatoria);
         EXPECT_EQ(o.Filtro, "CSV (*.csv)");
       }},
      {"nomes do R com ponto e sublinhado", "[opcao .a_b.2]\ntipo=texto\n", TTipoOpcao::Texto, T::Texto(""), nullptr},
      {"acentos em maiúsculas", "[OPÇÃO G]\nTIPO=SIM/NÃO\nPADRÃO=SIM\n", TTipoOpcao::SimNao, T::Logico(true), nullptr},
      {"exibir em maiúsculas com acento", "[opcao m]\nTIPO=ESCOLHA\nVALORES=a|b|c|d|e\nEXIBIR=BOTÕES\nPADRÃO=e\n",
       TTipoOpcao::Escolha, T::Texto("e"), [](const TOpcao& o) { EXPECT_TRUE(o.Botoes); }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.descricao);
    mensagens.caixas.clear();
    const TLink& link = Carregar(c.secoes);
    EXPECT_TRUE(mensagens.caixas.empty()) << (mensagens.caixas.empty() ? "" : mensagens.caixas[0].texto);
    ASSERT_EQ(link.Opcoes.size(), 1u);
    EXPECT_EQ(link.Opcoes[0].Tipo, c.tipo);
    EXPECT_EQ(link.Opcoes[0].Padrao, c.padrao);
    EXPECT_TRUE(ValorCabe(link.Opcoes[0], c.padrao));
    if (c.conferir) c.conferir(link.Opcoes[0]);
  }
}

TEST_F(Declaracao, OpcoesNaOrdemDoArquivoEntreOutrasSecoes) {
  const TLink& link = Carregar("[opcao b]\ntipo=texto\n[outra]\nx=1\n[Opção a]\ntipo=inteiro\npadrao=1\n[opcao c]\ntipo=sim/não\n");
  ASSERT_EQ(link.Opcoes.size(), 3u);
  EXPECT_EQ(link.Opcoes[0].Nome, "b");
  EXPECT_EQ(link.Opcoes[1].Nome, "a");
  EXPECT_EQ(link.Opcoes[2].Nome, "c");
}

TEST_F(Declaracao, SemDeclaracaoComoAntes) {
  const TLink& link = Carregar("");
  EXPECT_TRUE(link.Opcoes.empty());
  EXPECT_TRUE(link.Requisitos.Vazio());
  EXPECT_TRUE(mensagens.caixas.empty());
}

// Each malformed form: the package's message names the section and key, and the entry still
// loads, without options.
TEST_F(Declaracao, DeclaracaoMalFeitaEUmaMensagemQueNomeiaAChave) {
  const struct {
    const char* secoes;
    const char* erro;
  } casos[] = {
      {"[opcao x]\ntipo=lista\n",
       "[opcao x] tipo: tipo desconhecido \"lista\"; os tipos são coluna, número, inteiro, escolha, sim/não, texto e arquivo"},
      {"[opcao x]\nrotulo=X\n", "[opcao x]: falta a chave tipo"},
      {"[opcao]\ntipo=texto\n", "[opcao]: falta o nome da opção, como em [opcao nivel]"},
      {"[opcao 1x]\ntipo=texto\n",
       "[opcao 1x]: \"1x\" não é um nome válido no R (letras sem acento, algarismos, . e _, começando por letra ou ponto)"},
      {"[opcao if]\ntipo=texto\n",
       "[opcao if]: \"if\" não é um nome válido no R (letras sem acento, algarismos, . e _, começando por letra ou ponto)"},
      {"[opcao nível]\ntipo=texto\n",
       "[opcao nível]: \"nível\" não é um nome válido no R (letras sem acento, algarismos, . e _, começando por letra ou ponto)"},
      {"[opcao a]\ntipo=texto\n[opcao A]\ntipo=texto\n",
       "[opcao A]: a opção \"A\" é declarada mais de uma vez (sem distinção de maiúsculas)"},
      {"[opcao a]\ntipo=texto\n[opção a]\ntipo=texto\n",
       "[opção a]: a opção \"a\" é declarada mais de uma vez (sem distinção de maiúsculas)"},
      {"[opcao n]\ntipo=número\npadrao=abc\n", "[opcao n] padrao: \"abc\" não é um número"},
      {"[opcao n]\ntipo=número\npadrao=Inf\n", "[opcao n] padrao: \"Inf\" não é um número"},
      {"[opcao n]\ntipo=número\n", "[opcao n]: falta a chave padrao (o valor inicial)"},
      {"[opcao n]\ntipo=número\npadrao=2\nmaximo=1\n", "[opcao n] padrao: \"2\" está fora do intervalo declarado"},
      {"[opcao n]\ntipo=número\npadrao=1\nminimo=3\nmaximo=2\n", "[opcao n] maximo: 2 é menor que o mínimo 3"},
      {"[opcao n]\ntipo=número\npadrao=1\npasso=0\n", "[opcao n] passo: o passo deve ser maior que zero"},
      {"[opcao n]\ntipo=número\npadrao=1\nmínimo=x\n", "[opcao n] mínimo: \"x\" não é um número"},
      {"[opcao k]\ntipo=inteiro\npadrao=2.5\n", "[opcao k] padrao: \"2.5\" não é um número inteiro"},
      {"[opcao k]\ntipo=inteiro\npadrao=3000000000\n", "[opcao k] padrao: \"3000000000\" não é um número inteiro"},
      {"[opcao e]\ntipo=escolha\n", "[opcao e]: falta a chave valores (os valores possíveis, separados por |)"},
      {"[opcao e]\ntipo=escolha\nvalores=a|b\npadrao=c\n", "[opcao e] padrao: \"c\" não é um dos valores"},
      {"[opcao e]\ntipo=escolha\nvalores=a||b\n", "[opcao e] valores: um valor vazio em \"a||b\""},
      {"[opcao e]\ntipo=escolha\nvalores=a|a\n", "[opcao e] valores: o valor \"a\" aparece duas vezes"},
      {"[opcao e]\ntipo=escolha\nvalores=a|b\nrotulos=A\n", "[opcao e] rotulos: 1 rótulos para 2 valores"},
      {"[opcao e]\ntipo=escolha\nvalores=a|b\nexibir=menu\n", "[opcao e] exibir: \"menu\" não é botões nem lista"},
      {"[opcao s]\ntipo=sim/não\npadrao=talvez\n", "[opcao s] padrao: \"talvez\" não é sim nem não"},
      {"[opcao c]\ntipo=coluna\ncolunas=texto\n", "[opcao c] colunas: \"texto\" não é numérica, fator nem qualquer"},
      {"[opcao c]\ntipo=coluna\nvarias=2\n", "[opcao c] varias: \"2\" não é sim nem não"},
      {"[opcao c]\ntipo=coluna\npadrao=a|b\n", "[opcao c] padrao: mais de uma coluna numa opção de uma coluna só"},
      {"[opcao c]\ntipo=coluna\nvarias=sim\npadrao=a||b\n", "[opcao c] padrao: um nome de coluna vazio em \"a||b\""},
      {"[opcao t]\ntipo=texto\nrotlo=T\n", "[opcao t] rotlo: chave desconhecida"},
      {"[opcao t]\ntipo=texto\nminimo=1\n", "[opcao t] minimo: não se aplica ao tipo texto"},
      {"[opcao t]\ntipo=sim/não\nvalores=a\n", "[opcao t] valores: não se aplica ao tipo sim/não"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.secoes);
    mensagens.caixas.clear();
    const TLink& link = Carregar(c.secoes);
    EXPECT_TRUE(link.Opcoes.empty());
    ASSERT_EQ(mensagens.caixas.size(), 1u);
    EXPECT_EQ(mensagens.caixas[0].texto,
              std::string("Pacote \"p.zip\": As opções declaradas têm erros, e a entrada roda sem a janela de opções:\n") +
                  c.erro);
  }
}

TEST_F(Declaracao, VariosErrosNumaMensagemEAsOpcoesBoasTambemSaem) {
  const TLink& link = Carregar("[opcao a]\ntipo=texto\n[opcao b]\ntipo=x\n[opcao c]\ntipo=número\npadrao=y\n");
  EXPECT_TRUE(link.Opcoes.empty());
  ASSERT_EQ(mensagens.caixas.size(), 1u);
  EXPECT_NE(mensagens.caixas[0].texto.find("\n[opcao b] tipo: tipo desconhecido \"x\""), std::string::npos);
  EXPECT_NE(mensagens.caixas[0].texto.find("\n[opcao c] padrao: \"y\" não é um número"), std::string::npos);
}

TEST_F(Declaracao, Requisitos) {
  const TLink& link = Carregar("[requisitos]\npacotes=car (>= 3.0-10), sandwich,zoo >= 1.8\nr=>= 4.1.0\n");
  EXPECT_TRUE(mensagens.caixas.empty());
  EXPECT_EQ(link.Requisitos.VersaoR, "4.1.0");
  EXPECT_EQ(link.Requisitos.Pacotes, (std::vector<TRequisitoPacote>{{"car", "3.0-10"}, {"sandwich", ""}, {"zoo", "1.8"}}));

  const struct {
    const char* secao;
    const char* erro;
  } casos[] = {
      {"pacotes=car (> 3.0)", "[requisitos] pacotes: \"car (> 3.0)\" não é um nome de pacote do R seguido, se preciso, de (>= versão)"},
      {"pacotes=ca r", "[requisitos] pacotes: \"ca r\" não é um nome de pacote do R seguido, se preciso, de (>= versão)"},
      {"pacotes=car (>= 3.x)", "[requisitos] pacotes: \"car (>= 3.x)\" não é um nome de pacote do R seguido, se preciso, de (>= versão)"},
      {"pacotes=\"); unlink(\"~\")", "[requisitos] pacotes: \"\"); unlink(\"~\")\" não é um nome de pacote do R seguido, se preciso, de (>= versão)"},
      {"pacotes=car, car", "[requisitos] pacotes: o pacote \"car\" aparece duas vezes"},
      {"r=quatro", "[requisitos] r: \"quatro\" não é uma versão do R (como 4.1.0)"},
      {"versao=4", "[requisitos] versao: chave desconhecida"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.secao);
    mensagens.caixas.clear();
    const TLink& l = Carregar(std::string("[opcao a]\ntipo=texto\n[requisitos]\n") + c.secao + "\n");
    EXPECT_TRUE(l.Requisitos.Vazio());
    EXPECT_EQ(l.Opcoes.size(), 1u);  // the options stand on their own
    ASSERT_EQ(mensagens.caixas.size(), 1u);
    EXPECT_EQ(mensagens.caixas[0].texto,
              std::string("Pacote \"p.zip\": Os requisitos declarados têm erros, e a entrada roda sem verificá-los:\n") + c.erro);
  }
}

TEST_F(Declaracao, PluginNativoIgnoraADeclaracaoComUmaMensagem) {
  EscreverZip(PastaPlugins + "n.zip", {{"index", Indice("P", "nada.so", "[opcao a]\ntipo=texto\n")}});
  TAtalhos atalhos;
  atalhos.Carregar();
  const auto textos = mensagens.Textos();
  ASSERT_EQ(textos.size(), 2u);  // the declaration, then the library that is not there
  EXPECT_EQ(textos[0], "O pacote \"n.zip\" declara opções ou requisitos, que só valem para pacotes de script R; o "
                       "plug-in nativo roda sem eles.");
}

TEST(Requisitos, VersoesNaOrdemDoR) {
  const struct {
    const char *a, *b;
    int r;
  } casos[] = {{"1.10", "1.9", 1}, {"1.0", "1.0.0", -1}, {"3.0-10", "3.0.9", 1}, {"4.2.2", "4.2.2", 0}, {"0.9", "1", -1}};
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    EXPECT_EQ(CompararVersoes(c.a, c.b), c.r);
    EXPECT_EQ(CompararVersoes(c.b, c.a), -c.r);
  }
}

TEST(Requisitos, RespostaDoRVirandoEstados) {
  TRequisitos r{{{"car", "3.0"}, {"zoo", ""}, {"MASS", ""}}, "4.1.0"};
  const auto estados = AvaliarRequisitos(r, {"4.2.2", "2.1-1", std::nullopt, "7.3-58"});
  ASSERT_EQ(estados.size(), 4u);
  EXPECT_EQ(TextoEstado(estados[0]), "R >= 4.1.0: atendido (4.2.2)");
  EXPECT_EQ(TextoEstado(estados[1]), "pacote car (>= 3.0): falta (instalada a versão 2.1-1)");
  EXPECT_EQ(TextoEstado(estados[2]), "pacote zoo: não instalado");
  EXPECT_EQ(TextoEstado(estados[3]), "pacote MASS: atendido (7.3-58)");
  EXPECT_THROW(AvaliarRequisitos(r, {"4.2.2"}), std::runtime_error);
}
