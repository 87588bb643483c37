#pragma once
// The main window: the side bar built from the catalogue, the panel that shows the selected
// entry's documentation, the context menu to run or edit an entry, and "Conectar".
#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QSplitter;
class QStatusBar;
class QToolBar;
class QToolBox;
class QToolButton;
class TArmazenamentoXml;
class TAtalhos;
class TFrmPadrao;
class TRConnector;
struct TLink;

namespace Ui {
class TFrmPrincipal;
}

// A kind of form MostrarForm can create: makes one owned by `dono`.
using TClasseForm = TFrmPadrao* (*)(QWidget* dono);
template <class TForm>
TFrmPadrao* CriarForm(QWidget* dono) {
  return new TForm(dono);
}

class TFrmPrincipal : public QMainWindow {
  Q_OBJECT
 public:
  // Runs FormCreate: loads the catalogue (package messages show now, before any window) and
  // builds the bar; then restores the layout from Oru.xml.
  explicit TFrmPrincipal(QWidget* parent = nullptr);
  // Runs FormDestroy.
  ~TFrmPrincipal() override;

  // Controls of the layout (uFrmPrincipal.ui).
  QToolBar* ToolBar1;
  QAction* BtnConectar;
  QToolBox* MenuLateral;
  QSplitter* Splitter1;
  QWidget* Panel_Vazio;
  QStatusBar* stsBar;
  QLabel* PainelStatus;  // status panel 0
  QMenuBar* mm1;
  QAction* Sair1;
  QAction* ConfigurarMenu1;
  QMenu* pm;
  QAction* Executar1;
  QAction* Editar2;
  QAction* Excluir1;

  std::unique_ptr<TAtalhos> Atalhos;
  TFrmPadrao* FormAtivo = nullptr;
  const TLink* LinkAtual = nullptr;

  // Makes the connector "Conectar" starts; replaceable so tests can use a fake server.
  std::function<std::unique_ptr<TRConnector>()> FabricaConector;

  void FormCreate();
  void FormDestroy();
  void BtnConectarClick();
  // `posicao` in MenuLateral's coordinates.
  void MenuLateralContextPopup(const QPoint& posicao);
  void Executar1Click();
  void Editar2Click();

  void MontarMenu();
  void BotaoClick(QToolButton* botao);
  // Embeds `form` (or a new one of `classe` when it is null) in Panel_Vazio and makes it the
  // active form; with no `classe` only hides the panel. Returns the form shown.
  TFrmPadrao* MostrarForm(TFrmPadrao* form, TClasseForm classe);
  const TLink* ProcurarLink(int id) const;

  // The bar button of an entry, or null.
  QToolButton* BotaoDoLink(int id) const;

 protected:
  void closeEvent(QCloseEvent* evento) override;

 private:
  void RestaurarLayout();
  void GravarLayout();

  std::unique_ptr<Ui::TFrmPrincipal> ui_;
  std::unique_ptr<TArmazenamentoXml> layout_;
  bool destruida_ = false;
};
