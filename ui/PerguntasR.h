#pragma once
// The dialogs R's questions open during a run (readline and the other console reads,
// file.choose, choose.files, menu, select.list, askYesNo), modal over the run's progress window.
// Each answers once, when it closes; Escape and the close box are Cancelar.
#include <QDialog>
#include <functional>

#include "STATCONNECTORSRVLib_TLB.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// A console read: R's prompt, one line, "OK", "Fim da entrada" (end of input, as Ctrl+D at a
// terminal) and "Cancelar".
class TDlgLinhaR : public QDialog {
  Q_OBJECT

 public:
  explicit TDlgLinhaR(const TPerguntaR& pergunta, QWidget* pai = nullptr);
  TRespostaR Resposta() const;

  QLabel* LblPergunta() const { return lblPergunta_; }
  QLineEdit* EdtResposta() const { return edtResposta_; }
  QPushButton* BtnOk() const { return btnOk_; }
  QPushButton* BtnFim() const { return btnFim_; }
  QPushButton* BtnCancelar() const { return btnCancelar_; }

 private:
  QLabel* lblPergunta_;
  QLineEdit* edtResposta_;
  QPushButton* btnOk_;
  QPushButton* btnFim_;
  QPushButton* btnCancelar_;
  bool fim_ = false;
};

// menu() and select.list(): the title, the choices (one, or several with `multipla`), the
// preselected ones marked; "OK" and "Cancelar". A double click chooses one.
class TDlgListaR : public QDialog {
  Q_OBJECT

 public:
  explicit TDlgListaR(const TPerguntaR& pergunta, QWidget* pai = nullptr);
  TRespostaR Resposta() const;

  QLabel* LblTitulo() const { return lblTitulo_; }
  QListWidget* LstOpcoes() const { return lstOpcoes_; }
  QPushButton* BtnOk() const { return btnOk_; }
  QPushButton* BtnCancelar() const { return btnCancelar_; }

 private:
  QLabel* lblTitulo_;
  QListWidget* lstOpcoes_;
  QPushButton* btnOk_;
  QPushButton* btnCancelar_;
};

// Opens the dialog that fits `pergunta` over `pai`, application-modal without blocking, and
// calls `responder` once with the answer when the user closes it. The dialog deletes itself
// when closed; DescartarPerguntaR closes it without an answer (the question no longer waits).
QDialog* AbrirPerguntaR(const TPerguntaR& pergunta, QWidget* pai, std::function<void(const TRespostaR&)> responder);
void DescartarPerguntaR(QDialog* dialogo);
