#pragma once
// A data set as a table model whose rows stay in R: the model asks its page source for blocks of
// rows as the view needs them, keeps a bounded number of blocks, and shows a placeholder for a
// row until its block arrives. Fetching happens after the paint that asked for it, one event-loop
// turn later, so a view never waits on R while painting.
#include <QAbstractTableModel>
#include <QTimer>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DadosAtivos.h"

// Rows of a data set, read in blocks.
class IFontePaginas {
 public:
  virtual ~IFontePaginas() = default;
  // Rows [inicio, inicio + n) (0-based; fewer at the end) of every column, column after column:
  // cell (linha, coluna) at coluna * rows + linha, nothing for a missing value. Nothing at all
  // when the source cannot answer now (R is busy with a command): the model asks again on
  // Retomar. Raises when the rows cannot be read.
  virtual std::optional<std::vector<std::optional<std::string>>> Ler(int64_t inicio, int64_t n) = 0;
};

// The page source over R: rows of the data frame `nome` of R's global environment, through the
// session's query, refused while `livre` says R is busy.
class TFonteDadosR : public IFontePaginas {
 public:
  TFonteDadosR(std::string nome, TConsultaR consulta, std::function<bool()> livre);
  std::optional<std::vector<std::optional<std::string>>> Ler(int64_t inicio, int64_t n) override;
  // The R expression for rows [inicio, inicio + n) as Ler describes them.
  static std::string Codigo(const std::string& nome, int64_t inicio, int64_t n);

 private:
  std::string nome_;
  TConsultaR consulta_;
  std::function<bool()> livre_;
};

class TModeloDados : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Small enough that one block's query stays a few milliseconds on a loaded machine.
  static constexpr int64_t LinhasPorPagina = 100;
  // True for a missing value (shown as "NA").
  static constexpr int PapelAusente = Qt::UserRole + 1;
  // True for a row whose block has not arrived yet.
  static constexpr int PapelPendente = Qt::UserRole + 2;

  explicit TModeloDados(QObject* parent = nullptr);

  // Shows `conjunto` (a copy of what it knows of it) read from `fonte`; null shows nothing.
  void Definir(const TConjuntoDados* conjunto, std::unique_ptr<IFontePaginas> fonte);
  // The blocks kept are dropped and read again as they are shown (the data changed in R).
  void Recarregar();
  // Asks again for the blocks that could not be read while R was busy.
  void Retomar();
  // Reads the blocks asked for so far now, instead of on the next event-loop turn.
  void LerPendentes();
  // The last error reading a block (its rows show as pending), empty when none.
  const std::string& Erro() const { return erro_; }
  // How many blocks are kept at most; the least recently shown go first.
  void DefinirMaximoPaginas(size_t n) { maximoPaginas_ = n; }
  size_t PaginasGuardadas() const { return paginas_.size(); }

  int rowCount(const QModelIndex& pai = {}) const override;
  int columnCount(const QModelIndex& pai = {}) const override;
  QVariant data(const QModelIndex& indice, int papel = Qt::DisplayRole) const override;
  QVariant headerData(int secao, Qt::Orientation orientacao, int papel = Qt::DisplayRole) const override;

 signals:
  // A block arrived or failed: the view may show an error state.
  void PaginaLida(int64_t pagina);

 private:
  struct TPagina {
    int64_t linhas = 0;
    std::vector<std::optional<std::string>> celulas;
    std::list<int64_t>::iterator uso;
  };
  const TPagina* Pagina(int64_t pagina) const;

  std::optional<TConjuntoDados> conjunto_;
  std::unique_ptr<IFontePaginas> fonte_;
  mutable std::map<int64_t, TPagina> paginas_;
  mutable std::list<int64_t> uso_;  // most recently shown first
  mutable std::vector<int64_t> pedidas_;  // in the order asked; the latest are read first
  mutable QTimer temporizador_;
  size_t maximoPaginas_ = 64;
  std::string erro_;
};
