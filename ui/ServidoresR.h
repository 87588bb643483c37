#pragma once
// The R servers (Rserve) the user saved: the list in servidores.json beside the program, the
// dialog of Opções > "Servidores R…", and what connecting to one asks (the password: kept only
// in the desktop's secret store when the user says so, never in a file of ours).
#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

#include "BloqueioPasta.h"
#include "ServidorRserve.h"

class QCheckBox;
class QLabel;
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

// The key a server's password is kept under in the secret store: its name, user, host and
// port, so a server edited or removed leaves its password behind under no current key.
QString ChaveSenha(const TServidorSalvo& s);

// What the password dialog offers, and what it gives back.
struct TPedidoSenha {
  bool podeLembrar = false;  // a secret store answered
  QString aviso;             // why the password is asked again or cannot be remembered
};
struct TSenhaDada {
  QString senha;
  bool lembrar = false;
};

class TDlgSenhaServidor : public QDialog {
  Q_OBJECT
 public:
  TDlgSenhaServidor(const TServidorSalvo& s, const TPedidoSenha& pedido, QWidget* dono = nullptr);
  TSenhaDada Dada() const;

  QLineEdit* EdtSenha;
  QCheckBox* ChkLembrar;
  QLabel* LblAviso;
};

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
