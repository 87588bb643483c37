#include "uFrmPadrao.h"

#include <QTabWidget>
#include <stdexcept>

#include "ui_uFrmPadrao.h"

TFrmPadrao::TFrmPadrao(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TFrmPadrao>()) {
  ui_->setupUi(this);
  LigarPadrao();
}

TFrmPadrao::TFrmPadrao(QWidget* parent, SemLayout) : QDialog(parent) {}

TFrmPadrao::~TFrmPadrao() = default;

void TFrmPadrao::LigarPadrao() {
  PageControl1_ = findChild<QTabWidget*>("PageControl1");
  TabSheet1_ = PageControl1_ ? PageControl1_->findChild<QWidget*>("TabSheet1") : nullptr;
  if (!PageControl1_ || !TabSheet1_) throw std::logic_error("Layout sem PageControl1/TabSheet1");
}

void TFrmPadrao::Ativar() {}

void TFrmPadrao::Desativar() {}
