#pragma once
// The data view: the active data set as a read-only table (column headers with their kinds, row
// numbers, missing values as NA), its rows read from R in blocks as the user scrolls, beside the
// "Variáveis" list (name, kind, missing count; the column's summary from R on hover).
#include <QWidget>
#include <functional>
#include <map>
#include <string>

#include "DadosAtivos.h"
#include "ModeloDados.h"

class QLabel;
class QTableView;
class QTreeWidget;

// "1.000.000 linhas × 20 colunas", in the singular for one.
QString TamanhoDados(int64_t linhas, size_t colunas);

class TVistaDados : public QWidget {
  Q_OBJECT

 public:
  // `livre` says whether R can be asked now (connected, no command running).
  TVistaDados(TDadosAtivos& dados, TConsultaR consulta, std::function<bool()> livre, QWidget* parent = nullptr);

  // R is free again: blocks and summaries asked meanwhile are read now.
  void Retomar();
  // A command ran: it may have changed the values, so the blocks and summaries kept are read
  // again as they are shown.
  void Recarregar();
  // The column's summary as R prints it (asked once per data set shown), empty when R cannot
  // answer now.
  QString Resumo(int coluna);

  TModeloDados* Modelo;
  QTableView* Tabela;
  QTreeWidget* Variaveis;
  QLabel* LblTitulo;

 protected:
  bool eventFilter(QObject* objeto, QEvent* evento) override;

 private:
  void Mostrar();

  TDadosAtivos& dados_;
  TConsultaR consulta_;
  std::function<bool()> livre_;
  std::map<int, QString> resumos_;
};
