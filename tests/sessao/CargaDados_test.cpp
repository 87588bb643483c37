// What the open dialog guesses from a text file's first bytes, how the preview splits it, and
// the R code a load sends: the path and names as literals, never as code.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "CargaDados.h"

namespace {

using C = TOpcoesTexto::TCodificacao;

TEST(CargaDados, ConfiguracoesDeTextoAdivinhadas) {
  struct Caso {
    const char* nome;
    std::string inicio;
    const char* extensao;
    TOpcoesTexto esperado;
  };
  const std::vector<Caso> casos = {
      {"vírgula e ponto", "a,b,c\n1,2.5,3\n4,5,6\n", ".csv", {',', '.', true, C::Utf8}},
      {"brasileiro em Latin-1", "nome;altura;peso\nJo\xE3o;1,75;70,5\nMaria;1,62;55\n", ".csv", {';', ',', true, C::Latin1}},
      {"brasileiro em UTF-8", "nome;altura\nJo\xC3\xA3o;1,75\nAna;1,6\n", ".csv", {';', ',', true, C::Utf8}},
      {"ponto e vírgula com ponto decimal", "a;b\n1.5;2.5\n3;4\n", ".csv", {';', '.', true, C::Utf8}},
      {"tabulação", "x\ty\n1.5\t2\n3\t4\n", ".txt", {'\t', '.', true, C::Utf8}},
      {"barra vertical", "a|b\n1|2\n3|4\n", ".txt", {'|', '.', true, C::Utf8}},
      {"sem cabeçalho", "1,2,3\n4,5,6\n", ".csv", {',', '.', false, C::Utf8}},
      {"sem cabeçalho, decimal vírgula", "1,5;2\n3,25;4\n", ".csv", {';', ',', false, C::Utf8}},
      {"só texto: cabeçalho", "cor,forma\nazul,redondo\nverde,quadrado\n", ".csv", {',', '.', true, C::Utf8}},
      {"com BOM e CRLF", "\xEF\xBB\xBFid,v\r\n1,2\r\n3,4\r\n", ".csv", {',', '.', true, C::Utf8ComBom}},
      {"separador entre aspas não conta", "\"a;b\",c\n\"x;y\",1\n\"z;w\",2\n", ".csv", {',', '.', true, C::Utf8}},
      {"uma coluna", "x\n1\n2\n", ".tsv", {'\t', '.', true, C::Utf8}},
      {"ausentes no meio", "g;v\na;NA\nb;\nc;2,5\n", ".csv", {';', ',', true, C::Utf8}},
      // The sample ends inside a character: still UTF-8.
      {"caractere cortado no fim", std::string("a,b\n1,2\n") + std::string(BytesDeteccao - 9, 'x') + "\xC3", ".csv",
       {',', '.', true, C::Utf8}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const TOpcoesTexto o = DetectarTexto(caso.inicio, caso.extensao);
    EXPECT_EQ(o.separador, caso.esperado.separador);
    EXPECT_EQ(o.decimal, caso.esperado.decimal);
    EXPECT_EQ(o.cabecalho, caso.esperado.cabecalho);
    EXPECT_EQ(o.codificacao, caso.esperado.codificacao);
  }
}

TEST(CargaDados, APreviaDivideComoORLeria) {
  const std::string inicio = "nome;obs\nJo\xE3o;\"diz \"\"oi\"\"; sai\"\r\n\"linha\nquebrada\";2\nincomple";
  TOpcoesTexto o{';', ',', true, C::Latin1};
  const auto r = DividirRegistros(inicio, o, 10);
  ASSERT_EQ(r.size(), 4u);  // a sample shorter than the detection size is the whole file
  EXPECT_EQ(r[1], (std::vector<std::string>{"Jo\xC3\xA3o", "diz \"oi\"; sai"}));
  EXPECT_EQ(r[2], (std::vector<std::string>{"linha\nquebrada", "2"}));
  EXPECT_EQ(DividirRegistros(inicio, o, 2).size(), 2u);
  // Read as UTF-8, the Latin-1 byte shows as the replacement character.
  o.codificacao = C::Utf8;
  EXPECT_EQ(DividirRegistros(inicio, o, 2)[1][0], "Jo\xEF\xBF\xBDo");
}

TEST(CargaDados, FormatoPelaExtensao) {
  const std::pair<const char*, TFormatoDados> casos[] = {
      {"/a/b.CSV", TFormatoDados::Texto},     {"x.tsv", TFormatoDados::Texto},  {"x.txt", TFormatoDados::Texto},
      {"x.rds", TFormatoDados::Rds},          {"x.RData", TFormatoDados::RData}, {"x.rda", TFormatoDados::RData},
      {"x.xlsx", TFormatoDados::Excel},       {"x.xls", TFormatoDados::Excel},  {"x.ods", TFormatoDados::Ods},
      {"x.sav", TFormatoDados::Spss},         {"x.dta", TFormatoDados::Stata},  {"x.sas7bdat", TFormatoDados::Sas},
      {"x.csv.gz", TFormatoDados::Desconhecido}, {"csv", TFormatoDados::Desconhecido},
  };
  for (const auto& [caminho, formato] : casos) EXPECT_EQ(FormatoDoArquivo(caminho), formato) << caminho;
}

TEST(CargaDados, CaminhoENomesChegamAoRComoLiterais) {
  TPedidoCarga p;
  p.caminho = "/tmp/a\"b\\c$d\ne.csv";
  p.formato = TFormatoDados::Texto;
  p.nome = "vendas";
  p.texto = {';', ',', true, C::Latin1};
  EXPECT_EQ(CodigoCarregar(p),
            "`vendas` <- utils::read.table(\"/tmp/a\\\"b\\\\c$d\ne.csv\", header = TRUE, sep = \";\", dec = \",\", "
            "quote = \"\\\"\", comment.char = \"\", fill = TRUE, na.strings = c(\"NA\", \"\"), stringsAsFactors = TRUE, "
            "fileEncoding = \"latin1\")");
  p.texto.separador = '\t';
  EXPECT_NE(CodigoCarregar(p).find("sep = \"\\t\""), std::string::npos);

  p.formato = TFormatoDados::RData;
  p.objeto = "o\"bj";
  EXPECT_EQ(CodigoCarregar(p),
            "`vendas` <- local({ e <- new.env(); load(\"/tmp/a\\\"b\\\\c$d\ne.csv\", envir = e); "
            "as.data.frame(get(\"o\\\"bj\", envir = e, inherits = FALSE)) })");
  p.formato = TFormatoDados::Excel;
  p.planilha = "Plan\"1";
  EXPECT_NE(CodigoCarregar(p).find("sheet = \"Plan\\\"1\""), std::string::npos);

  // A name that is not one R accepts never reaches the code.
  for (const char* nome : {"", "a`b", "1x", "if", "a b"}) {
    p.nome = nome;
    EXPECT_THROW(CodigoCarregar(p), std::invalid_argument) << nome;
  }
}

}  // namespace
