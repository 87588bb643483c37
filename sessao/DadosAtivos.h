#pragma once
// The data sets the user opened in R and the active one. Each is a data frame in R's global
// environment under its own name; this object keeps what the windows show of them (size, columns,
// kinds, levels, missing counts) and which one scripts get as `dados_ativos`. It never holds the
// data: rows are read from R on demand (TFonteDadosR).
#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct TColunaDados {
  enum class TTipo { Numero, Inteiro, Fator, Texto, Data, Logico, Outro };
  std::string nome;
  TTipo tipo = TTipo::Outro;
  std::vector<std::string> niveis;  // a factor's levels, in order; empty otherwise
  int64_t ausentes = 0;             // NA count
};

struct TConjuntoDados {
  std::string nome;  // the R name in the global environment
  int64_t linhas = 0;
  std::vector<TColunaDados> colunas;
  std::string origem;  // the file it came from, as the user chose it (empty: unknown)
};

// The kind's word as the windows show it: "número", "inteiro", "fator", "texto", "data",
// "lógico", "outro".
std::string NomeTipo(TColunaDados::TTipo tipo);

// The value of an R expression that gives a character vector, NA as nothing (the session's
// query). Raises on an R error.
using TConsultaR = std::function<std::vector<std::optional<std::string>>(const std::string& codigoR)>;

class TDadosAtivos : public QObject {
  Q_OBJECT

 public:
  explicit TDadosAtivos(QObject* parent = nullptr);

  // The active set's name; empty when none is open.
  const std::string& Nome() const { return ativo_; }
  int64_t Linhas() const;
  // The active set's columns, empty when none.
  const std::vector<TColunaDados>& Colunas() const;
  const TConjuntoDados* Ativo() const;
  // Every open set, in the order they were opened.
  const std::vector<TConjuntoDados>& Conjuntos() const { return conjuntos_; }
  const TConjuntoDados* Procurar(const std::string& nome) const;

  // Makes `nome` (an open set) active; false, and nothing changes, when it is not open.
  bool DefinirAtivo(const std::string& nome);
  // A set just loaded: added (or replacing the one of the same name) and made active.
  void Registrar(TConjuntoDados conjunto);
  // R ended or was replaced: every set is gone with it.
  void Limpar();
  // Asks R again about every set (a script may have changed, replaced or removed one): sets that
  // are no longer data frames go; the active one falls to the last opened when it went.
  void Atualizar(const TConsultaR& consulta);

  // The R expression whose value describes the data frame `nome` of the global environment for
  // LerDescricao; character(0) when there is no such data frame.
  static std::string CodigoDescrever(const std::string& nome);
  // Reads that description; nothing when it says there is no such data frame. Raises
  // std::runtime_error on an answer of another shape.
  static std::optional<TConjuntoDados> LerDescricao(const std::string& nome,
                                                    const std::vector<std::optional<std::string>>& valores);
  // R code that defines `dados_ativos` (the active data frame) and `nome_dados_ativos` (its name)
  // in the global environment, both NULL when none is open: what runs before a script entry.
  std::string CodigoPreparacao() const;

 signals:
  // The active set changed: another one, none, or the same name with new contents.
  void AtivoMudou();
  // A set was added, removed or changed.
  void ConjuntosMudaram();

 private:
  std::vector<TConjuntoDados> conjuntos_;
  std::string ativo_;
};

// A valid R name made from `base` (a file name without its extension) as make.names makes one:
// characters that cannot be in a name become '.', a name that cannot start as it does gets an
// "X" in front, a reserved word a '.' after it; "dados" when nothing is left.
std::string NomeRValido(const std::string& base);
