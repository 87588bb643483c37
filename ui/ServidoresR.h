#pragma once
// The R servers (Rserve) the user saved: the list in servidores.json beside the program, the
// dialog of Opções > "Servidores R…", and what connecting to one asks (the password, each time;
// it is never written to disk).
#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

#include "BloqueioPasta.h"
#include "ServidorRserve.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;

struct TServidorSalvo {
  QString nome;
  QString host;
  int porta = 6311;
  bool tls = true;
  QString arquivoCa;  // empty: the system's certificates
  QString usuario;
  bool operator==(const TServidorSalvo&) const = default;
};

// The list as saved; an unreadable or missing file gives none.
std::vector<TServidorSalvo> LerServidores(const QString& arquivo);
// Replaces the file whole (the program's one way of writing). Raises on failure.
void GravarServidores(const QString& arquivo, const std::vector<TServidorSalvo>& servidores);
// Where the list lives: servidores.json in the program's folder.
QString ArquivoServidores();

// The client's options for `s` with `senha`; `confirmar` is asked before a password would go
// over a connection that is neither TLS nor local.
TOpcoesServidorRserve OpcoesDe(const TServidorSalvo& s, const QString& senha, std::function<bool()> confirmar);

class TDlgServidoresR : public QDialog {
  Q_OBJECT
 public:
  TDlgServidoresR(std::vector<TServidorSalvo> servidores, TAcessoPasta acesso, QWidget* dono = nullptr);
  const std::vector<TServidorSalvo>& Servidores() const { return servidores_; }

  QListWidget* Lista;
  QLineEdit *EdtNome, *EdtHost, *EdtUsuario, *EdtCa;
  QSpinBox* EdtPorta;
  QCheckBox* ChkTls;
  QRadioButton *OptCaSistema, *OptCaArquivo;
  QPushButton *BtnNovo, *BtnExcluir, *BtnEscolherCa;

 private:
  void Mostrar(int i);
  void Guardar();
  std::vector<TServidorSalvo> servidores_;
  int atual_ = -1;
  bool carregando_ = false;
};
