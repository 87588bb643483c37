// The main window's part for R on a server: the drop-down beside "Conectar" with the saved
// servers, Opções > "Servidores R…", connecting to one (the password from the secret store or
// asked), and R > "Baixar arquivos do servidor…".
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>

#include "CofreSenhas.h"
#include "ConfirmarPerda.h"
#include "RCom.h"
#include "RserveSobDemanda.h"
#include "ServidorRserve.h"
#include "ServidoresR.h"
#include "SessaoR.h"
#include "TextoQt.h"
#include "BloqueioOcupado.h"
#include "uFrmPrincipal.h"
#include "ui_uFrmPrincipal.h"

void TFrmPrincipal::MontarServidores() {
  ServidoresR1 = new QAction(QStringLiteral("Servidores R…"), this);
  ServidoresR1->setObjectName(QStringLiteral("ServidoresR1"));
  ui_->Opcoes1->insertAction(ui_->Graficos1->menuAction(), ServidoresR1);
  BaixarArquivosServidor1 = new QAction(QStringLiteral("Baixar arquivos do servidor…"), this);
  BaixarArquivosServidor1->setObjectName(QStringLiteral("BaixarArquivosServidor1"));
  ui_->MenuR1->addSeparator();
  ui_->MenuR1->addAction(BaixarArquivosServidor1);
  connect(ServidoresR1, &QAction::triggered, this, [this] { ServidoresR1Click(); });
  connect(BaixarArquivosServidor1, &QAction::triggered, this, [this] { BaixarArquivosServidor1Click(); });

  // The drop-down is the tool button's own: the R menu's "Conectar" stays one plain action.
  MenuServidores = new QMenu(this);
  MenuServidores->setObjectName(QStringLiteral("MenuServidores"));
  if (auto* botao = qobject_cast<QToolButton*>(ToolBar1->widgetForAction(BtnConectar))) {
    botao->setMenu(MenuServidores);
    botao->setPopupMode(QToolButton::MenuButtonPopup);
  }
  connect(MenuServidores, &QMenu::aboutToShow, this, [this] { MontarMenuServidores(); });
  MontarMenuServidores();

  Cofre = new TCofreSenhas(QStringLiteral("Ondrix: servidores R"), this);
  PerguntarSenha = [this](const TServidorSalvo& s, const TPedidoSenha& pedido) -> std::optional<TSenhaDada> {
    TDlgSenhaServidor dialogo(s, pedido, this);
    if (dialogo.exec() != QDialog::Accepted) return std::nullopt;
    return dialogo.Dada();
  };
  ConfirmarSenhaInsegura = [this](const TServidorSalvo& s) {
    return ConfirmarPerda(this, QStringLiteral("Ondrix"),
                          QStringLiteral("A conexão com %1:%2 não é segura (nem TLS nem neste computador): a senha "
                                         "iria sem proteção pela rede. Enviar a senha assim mesmo?")
                              .arg(s.host)
                              .arg(s.porta),
                          QStringLiteral("Enviar"));
  };
}

void TFrmPrincipal::MontarMenuServidores() {
  MenuServidores->clear();
  QAction* local = MenuServidores->addAction(QStringLiteral("R neste computador"));
  connect(local, &QAction::triggered, this, [this] { BtnConectarClick(); });
  const auto servidores = LerServidores(ArquivoServidores());
  if (!servidores.empty()) MenuServidores->addSeparator();
  for (const auto& s : servidores) {
    QAction* a = MenuServidores->addAction(QStringLiteral("%1 (%2:%3%4)")
                                               .arg(s.nome, s.host)
                                               .arg(s.porta)
                                               .arg(s.tls ? QStringLiteral(", TLS") : QString()));
    connect(a, &QAction::triggered, this, [this, s] { ConectarServidor(s); });
  }
  MenuServidores->addSeparator();
  MenuServidores->addAction(ServidoresR1);
}

void TFrmPrincipal::ConectarServidor(const TServidorSalvo& servidor) {
  if (Bloqueio().Recusar()) return;  // before the password is asked for nothing
  const QString chave = ChaveSenha(servidor);
  QString senha;
  bool lembrada = false;  // the password came from the secret store
  bool lembrar = false;
  auto perguntar = [&](const TPedidoSenha& pedido) {
    const auto dada = PerguntarSenha(servidor, pedido);
    if (!dada) return false;
    senha = dada->senha;
    lembrar = dada->lembrar;
    return true;
  };
  if (!servidor.usuario.isEmpty()) {
    const TCofreSenhas::TLida lida = Cofre->Ler(chave);
    if (lida.estado == TCofreSenhas::TEstado::Achada) {
      senha = lida.senha;
      lembrada = true;
    } else {
      TPedidoSenha pedido;
      pedido.podeLembrar = lida.estado == TCofreSenhas::TEstado::Ausente;
      if (!pedido.podeLembrar)
        pedido.aviso = QStringLiteral("A senha não pode ser lembrada (%1): ela é pedida a cada conexão.").arg(lida.motivo);
      if (!perguntar(pedido)) return;
    }
  }
  const QString onde = servidor.host + QStringLiteral(":") + QString::number(servidor.porta);
  for (;;) {
    // The server object outlives this call: what it tells goes through a shared flag.
    auto recusada = std::make_shared<bool>(false);
    TOpcoesServidorRserve opcoes = OpcoesDe(servidor, senha, [this, servidor] { return ConfirmarSenhaInsegura(servidor); });
    opcoes.aoRecusarSenha = [recusada] { *recusada = true; };
    try {
      ConectarCom([opcoes] { return std::make_unique<TRConnector>(CriarServidorRserveSobDemanda(opcoes)); }, onde);
    } catch (const std::exception&) {
      if (!*recusada || !lembrada) {
        senha.fill(QChar(0));
        throw;
      }
    }
    if (*recusada && lembrada && !conectado_) {
      // The remembered password is no longer the server's: forgotten, and asked for.
      Cofre->Esquecer(chave);
      lembrada = false;
      TPedidoSenha pedido;
      pedido.podeLembrar = true;
      pedido.aviso = QStringLiteral("O servidor recusou a senha lembrada; ela foi esquecida.");
      if (!perguntar(pedido)) return;
      continue;
    }
    break;
  }
  if (conectado_ && lembrar)
    Cofre->Gravar(chave, senha, [this](bool ok, const QString& erro) {
      if (!ok) stsBar->showMessage(QStringLiteral("A senha não foi lembrada: %1.").arg(erro), 10000);
    });
  senha.fill(QChar(0));
  TRConnector* c = sessao_->Conector();
  IControleServidor* controle = c && conectado_ ? c->Controle() : nullptr;
  QString dica;
  if (controle && !controle->SaidaDuranteComando())
    dica += QStringLiteral("A saída do R aparece ao fim de cada comando e as perguntas do R (readline(), menu(), "
                           "askYesNo()) não chegam a esta janela: este servidor não permite mensagens fora de banda "
                           "(oob enable).");
  if (controle && !controle->PodeInterromper())
    dica += QStringLiteral("%1Este servidor não pode ser interrompido daqui.").arg(dica.isEmpty() ? QString() : QStringLiteral("\n"));
  PainelStatus->setToolTip(dica);
}

void TFrmPrincipal::AjustarGraficosAoServidor() {
  TRConnector* c = sessao_->Conector();
  const bool servidor = c && conectado_ && dynamic_cast<IArquivosServidor*>(&c->Servidor());
  if (servidor && !graficosLocal_) {
    for (QAction* a : {GraficosJanelasEResultados1, GraficosSomenteResultados1, GraficosSomenteJanelas1})
      if (a->isChecked()) graficosLocal_ = a;
    if (!graficosLocal_) graficosLocal_ = GraficosJanelasEResultados1;
    GraficosSomenteResultados1->setChecked(true);
    GraficosJanelasEResultados1->setEnabled(false);
    GraficosSomenteJanelas1->setEnabled(false);
  } else if (!servidor && graficosLocal_) {
    GraficosJanelasEResultados1->setEnabled(true);
    GraficosSomenteJanelas1->setEnabled(true);
    std::exchange(graficosLocal_, nullptr)->setChecked(true);
  }
}

void TFrmPrincipal::ServidoresR1Click() {
  const std::vector<TServidorSalvo> antes = LerServidores(ArquivoServidores());
  TDlgServidoresR dialogo(antes, Acesso, this);
  if (dialogo.exec() != QDialog::Accepted || Acesso == TAcessoPasta::SomenteLeitura) return;
  const std::vector<TServidorSalvo>& depois = dialogo.Servidores();
  GravarServidores(ArquivoServidores(), depois);
  // A server removed or edited forgets its password; one left as it was keeps it.
  for (const TServidorSalvo& s : antes)
    if (!s.usuario.isEmpty() && std::find(depois.begin(), depois.end(), s) == depois.end()) Cofre->Esquecer(ChaveSenha(s));
  MontarMenuServidores();
}

void TFrmPrincipal::BaixarArquivosServidor1Click(const QString& destinoDado) {
  if (Bloqueio().Recusar()) return;  // the server's files are asked of R
  TRConnector* c = sessao_->Conector();
  auto* remoto = c && conectado_ ? dynamic_cast<IArquivosServidor*>(&c->Servidor()) : nullptr;
  if (!remoto) throw std::runtime_error("Não está conectado a um servidor R.");
  const std::string pasta = c->WorkDir;
  // What the run wrote: the package's own files are already here.
  std::vector<std::string> novos;
  for (const std::string& r : remoto->ArquivosNoServidor(pasta)) {
    std::error_code ec;
    if (r.find('/') == std::string::npos && std::filesystem::exists(pasta + r, ec)) continue;
    novos.push_back(r);
  }
  if (novos.empty()) {
    QMessageBox::information(this, QStringLiteral("Ondrix"),
                             QStringLiteral("A última execução não deixou arquivos na pasta dela no servidor."));
    return;
  }
  const QString destino = !destinoDado.isEmpty()
                              ? destinoDado
                              : QFileDialog::getExistingDirectory(this, QStringLiteral("Baixar arquivos do servidor para"));
  if (destino.isEmpty()) return;
  for (const std::string& r : novos) remoto->Baixar(pasta, r, DeQString(destino));
  if (destinoDado.isEmpty())
    QMessageBox::information(this, QStringLiteral("Ondrix"),
                             QStringLiteral("%1 arquivo(s) baixado(s) para %2.").arg(novos.size()).arg(destino));
}
