#pragma once
// Opening a data file in R: which reader a file takes, the text-file settings guessed from its
// first bytes (for the preview the user confirms), and the R code that reads it with R's own
// readers. The file's path and every name reach R as string literals (LiteralR), never as code.
#include <string>
#include <string_view>
#include <vector>

enum class TFormatoDados { Texto, Rds, RData, Excel, Ods, Spss, Stata, Sas, Desconhecido };

// By the file name's extension, case ignored.
TFormatoDados FormatoDoArquivo(const std::string& caminho);
// The extensions opened, as a file dialog's filter ("*.csv *.tsv ...").
std::string FiltroArquivosDados();

// The R package a format needs beyond R itself ("" for none), and its Debian package ("" when
// Debian ships none).
struct TLeitorDados {
  std::string pacoteR;
  std::string pacoteDebian;
};
TLeitorDados LeitorDe(TFormatoDados formato);

struct TOpcoesTexto {
  char separador = ',';  // ',' ';' '\t' '|'
  char decimal = '.';    // '.' ','
  bool cabecalho = true;
  enum class TCodificacao { Utf8, Utf8ComBom, Latin1 } codificacao = TCodificacao::Utf8;
  bool operator==(const TOpcoesTexto&) const = default;
};

// How many bytes of a text file DetectarTexto wants.
inline constexpr size_t BytesDeteccao = 64 * 1024;
// The settings a text file's first bytes suggest. `inicio` may end in the middle of a line or a
// character; `extensao` (".tsv") breaks a tie towards tab.
TOpcoesTexto DetectarTexto(std::string_view inicio, std::string_view extensao = {});
// The first `linhas` records of `inicio` split as R would read them with `opcoes` (quotes
// removed), in UTF-8: what the preview shows.
std::vector<std::vector<std::string>> DividirRegistros(std::string_view inicio, const TOpcoesTexto& opcoes, size_t linhas);

struct TPedidoCarga {
  std::string caminho;
  TFormatoDados formato = TFormatoDados::Desconhecido;
  std::string nome;      // the R name it gets (a valid one: NomeRValido)
  TOpcoesTexto texto;    // Texto
  std::string planilha;  // Excel, Ods: the sheet; empty for the first
  std::string objeto;    // RData: the object in the file
};

// The R command that reads the file and assigns the data frame to `nome` in the global
// environment; when reading fails nothing is assigned and R's error is the command's.
std::string CodigoCarregar(const TPedidoCarga& pedido);
// Queries (character vectors) the open dialog asks R before loading.
std::string CodigoPacoteInstalado(const std::string& pacoteR);  // "TRUE" / "FALSE"
std::string CodigoPlanilhas(const std::string& caminho, TFormatoDados formato);  // sheet names
std::string CodigoObjetosRData(const std::string& caminho);  // names of the data frames inside
