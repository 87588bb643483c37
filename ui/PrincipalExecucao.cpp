// The main window's part for the command in flight: "Interromper" in the R menu, what is refused
// while R runs (the busy rule), the run's progress in the status bar and in its block's header,
// and closing the window during a run.
#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>
#include <QWidget>

#include "ArmazemResultados.h"
#include "BlocoResultado.h"
#include "BloqueioOcupado.h"
#include "ConfirmarPerda.h"
#include "ProgressoR.h"
#include "SessaoR.h"
#include "VistaResultados.h"
#include "uFrmDica.h"
#include "uFrmPrincipal.h"
#include "ui_uFrmPrincipal.h"

void TFrmPrincipal::MontarExecucao() {
  Interromper1 = new QAction(QStringLiteral("Interromper"), this);
  Interromper1->setObjectName(QStringLiteral("Interromper1"));
  Interromper1->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+I")));
  Interromper1->setToolTip(QStringLiteral("Pedir ao R que pare o comando em curso"));
  Interromper1->setEnabled(false);
  ui_->MenuR1->addAction(Interromper1);
  connect(Interromper1, &QAction::triggered, this, [this] {
    if (execucao_ && execucao_->PodeInterromper()) execucao_->Interromper();
  });

  // What starts a command; their handlers ask the rule too (a shortcut may come before it).
  bloqueio_->NomeOcupacao = [this] {
    if (!execucao_) return QString();
    return execucao_->Liberacao() ? QStringLiteral("o seu encerramento") : execucao_->Nome();
  };
  // The editor is modal and its Salvar rewrites the package a run may be using.
  for (QAction* a : {BtnConectar, BtnDesconectar, ExecutarMostrada1, Executar1, Editar2, EditarPacote1, AbrirDados1,
                     BaixarArquivosServidor1})
    bloqueio_->Registrar(a);

  // The run's block may be made again (Limpar, Histórico) while it runs: its progress follows,
  // through the panel (Resultados()) once it is made.
  connect(sessao_, &TSessaoR::OcupadaMudou, this, [this](bool ocupada) {
    if (!ocupada) FicouLivre();
  });

  PerguntarSairDuranteExecucao = [this] {
    return ConfirmarPerda(this, QStringLiteral("Ondrix"),
                          QStringLiteral("O R ainda está executando \"%1\". Sair agora encerra o R, e o que a "
                                         "execução ainda não terminou se perde.")
                              .arg(execucao_ ? execucao_->Nome() : QString()),
                          QStringLiteral("Encerrar o R e sair"), QMessageBox::Warning,
                          QStringLiteral("CaixaSairDuranteExecucao"));
  };
}

void TFrmPrincipal::ExecucaoIniciada() {
  execucao_->AoMudar = [this] { AtualizarInterromper(); };
  // Permanent, so a refusal's message in the status bar does not hide it.
  stsBar->addPermanentWidget(execucao_->NovoPainel(stsBar, true));
  AnexarProgresso();
  AtualizarInterromper();
}

void TFrmPrincipal::AnexarProgresso() {
  if (!execucao_ || execucao_->Liberacao()) return;
  const int indice = armazem_->RunEmCurso();
  TBlocoResultado* bloco = indice >= 0 && resultados_ ? resultados_->Bloco(indice) : nullptr;
  if (!bloco || bloco->Progresso()) return;
  bloco->DefinirProgresso(execucao_->NovoPainel(bloco, false));
}

void TFrmPrincipal::AtualizarInterromper() { Interromper1->setEnabled(execucao_ && execucao_->PodeInterromper()); }

void TFrmPrincipal::FicouLivre() {
  // The panels put aside during the run: whatever started it from one has returned by the time
  // a deferred delete comes.
  for (const QPointer<QWidget>& d : dicasAposExecucao_)
    if (d) d->deleteLater();
  dicasAposExecucao_.clear();
  if (std::exchange(detalhesPendentes_, false) && FrmDica && FrmDica->Link && !FrmDica->Link->Requisitos.Vazio())
    FrmDica->AtualizarDetalhes();
  // After the whole run has unwound: the close the user asked for during it.
  if (std::exchange(fecharAoTerminar_, false)) QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

void TFrmPrincipal::DescartarDica() {
  TFrmDica* velha = std::exchange(FrmDica, nullptr);
  if (!velha) return;
  if (!sessao_->Ocupada()) {
    delete velha;
    return;
  }
  velha->hide();
  if (Panel_Vazio->layout()) Panel_Vazio->layout()->removeWidget(velha);
  dicasAposExecucao_.emplace_back(velha);
}
