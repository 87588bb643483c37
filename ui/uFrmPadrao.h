#pragma once
// The base of the program's panel-like forms: a tab control filling the form, inside a
// border 3 pixels wide, with one tab "Padrão".
#include <QDialog>
#include <memory>

class QTabWidget;
namespace Ui {
class TFrmPadrao;
}

class TFrmPadrao : public QDialog {
  Q_OBJECT

 public:
  explicit TFrmPadrao(QWidget* parent = nullptr);
  ~TFrmPadrao() override;

  // Called by the main window after the form is shown in its panel, and on the form about to
  // be replaced there. Nothing to do in any form of the program so far.
  virtual void Ativar();
  virtual void Desativar();

  QTabWidget* PageControl1() const { return PageControl1_; }
  QWidget* TabSheet1() const { return TabSheet1_; }

 protected:
  // For a form whose own layout file repeats this one's frame (PageControl1 holding TabSheet1,
  // border 3): nothing is built here; the form calls LigarPadrao after its setupUi.
  struct SemLayout {};
  TFrmPadrao(QWidget* parent, SemLayout);
  void LigarPadrao();

 private:
  std::unique_ptr<Ui::TFrmPadrao> ui_;
  QTabWidget* PageControl1_ = nullptr;
  QWidget* TabSheet1_ = nullptr;
};
