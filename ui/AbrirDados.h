#pragma once
// "Abrir dados": the small dialog between choosing a data file and loading it in R. It shows
// what was guessed (a text file's separator, decimal mark, header row and encoding, with a
// preview of its first records; a workbook's sheet; the data frame of an .RData file), the name
// the data set gets in R, and, when R lacks the reader the format needs, which package that is.
#include <QDialog>
#include <string>

#include "CargaDados.h"
#include "DadosAtivos.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QWidget;

class TFrmAbrirDados : public QDialog {
  Q_OBJECT

 public:
  // `consulta` asks R (which readers are installed, a workbook's sheets, an .RData's objects);
  // it may be empty (no R): nothing is asked then.
  TFrmAbrirDados(const std::string& caminho, const TConsultaR& consulta, QWidget* parent = nullptr);

  // What to load, as the dialog shows it now (the name made valid for R).
  TPedidoCarga Pedido() const;
  // Why the file cannot be opened as it is (a reader missing, nothing to load), empty when it can.
  const QString& Impedimento() const { return impedimento_; }

  QLineEdit* EdtNome;
  QComboBox* CmbSeparador;
  QComboBox* CmbDecimal;
  QCheckBox* ChkCabecalho;
  QComboBox* CmbCodificacao;
  QTableWidget* TblPrevia;
  QComboBox* CmbPlanilha;
  QComboBox* CmbObjeto;
  QLabel* LblAviso;
  QDialogButtonBox* Botoes;

 private:
  void MostrarPrevia();
  void Impedir(const QString& motivo);
  TOpcoesTexto Opcoes() const;

  std::string caminho_;
  TFormatoDados formato_;
  std::string inicio_;  // the text file's first bytes
  QString impedimento_;
  QWidget* grupoTexto_ = nullptr;
};
