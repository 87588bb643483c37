#pragma once
// The modal editor for an entry's main file: saving writes the file into the extraction folder
// and stores it again into the entry's package.
#include <memory>
#include <string>
#include <vector>

#include "BloqueioPasta.h"
#include "uFrmPadrao.h"
#include "uImpParse.h"

class QListWidget;
class QPushButton;
class QsciScintilla;
namespace Ui {
class TFrmConfiguraPlugin;
}

class TFrmConfiguraPlugin : public TFrmPadrao {
  Q_OBJECT

 public:
  explicit TFrmConfiguraPlugin(QWidget* parent = nullptr);
  ~TFrmConfiguraPlugin() override;

  // Set by the caller before showing; not owned.
  const TLink* Link = nullptr;
  // SomenteLeitura: the folder is another program's; the file can be read and edited but not
  // saved ("Salvar" disabled).
  TAcessoPasta Acesso = TAcessoPasta::Escrita;

  // Lists the main file, selects it and loads it. Raises when it cannot be read (the editor
  // then stays empty).
  void FormShow();
  void LstArquivosClick();
  // The text of the last selected item, as the bytes the list was given; "" when none is.
  std::string ArquivoSelecionado() const;
  // Writes the file (CR LF after every line) and adds it to the package, then closes. On a
  // failure it raises and the window stays open; a file already written stays written.
  void BtnSalvarClick();
  void BtnCancelarClick();

  // The editor's lines as bytes; an empty text has none.
  std::vector<std::string> LinhasDoEditor() const;

  QListWidget* LstArquivos() const;
  QsciScintilla* mmArquivo() const;
  QPushButton* BtnSalvar() const;
  QPushButton* BtnCancelar() const;

 protected:
  void showEvent(QShowEvent* evento) override;

 private:
  void AjustarEditor();

  std::unique_ptr<Ui::TFrmConfiguraPlugin> ui_;
};
