#pragma once
// The results' dialogs: "Histórico" (the stored sessions: open one, delete one) and the choices
// of "Exportar resultados…" (what and in which format).
#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;
class QRadioButton;
class QTableWidget;
class TArmazemResultados;

class THistoricoResultados : public QDialog {
  Q_OBJECT

 public:
  explicit THistoricoResultados(TArmazemResultados& armazem, QWidget* parent = nullptr);

  // Deleting asks first; replaceable so tests can answer. True: delete.
  std::function<bool(const QString& descricao)> ConfirmarExclusao;

  QTableWidget* Lista;
  QPushButton* BtnAbrir;
  QPushButton* BtnExcluir;
  QPushButton* BtnFechar;

  void Atualizar();
  // The session of the selected row, or empty.
  QString Selecionada() const;
  void Abrir();
  void Excluir();

 private:
  TArmazemResultados& armazem_;
};

class TEscolhaExportacao : public QDialog {
  Q_OBJECT

 public:
  // `selecionados`: how many runs are selected in the view (0: only the whole session).
  TEscolhaExportacao(int blocos, int selecionados, QWidget* parent = nullptr);

  bool SomenteSelecionados() const;
  bool Pdf() const;

  QRadioButton* OpTudo;
  QRadioButton* OpSelecionados;
  QRadioButton* OpHtml;
  QRadioButton* OpPdf;
};
