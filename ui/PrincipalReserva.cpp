// The main window's part for the spare R host: Opções > "Manter um R de reserva", when one is
// wanted, and "Conectar" adopting it. Local R only: a server's connection neither takes nor
// asks for one.
#include <QAction>
#include <QMenu>
#include <QShowEvent>

#include "ArmazenamentoXml.h"
#include "Preparo.h"
#include "RCom.h"
#include "ReservaR.h"
#include "SessaoR.h"
#include "uFrmPrincipal.h"
#include "ui_uFrmPrincipal.h"

namespace {
const char* const Forma = "FrmPrincipal";
const char* const ChaveReserva = "ManterReservaR";
}  // namespace

void TFrmPrincipal::MontarReserva() {
  ManterReserva1 = new QAction(QStringLiteral("Manter um R de reserva"), this);
  ManterReserva1->setObjectName(QStringLiteral("ManterReserva1"));
  ManterReserva1->setCheckable(true);
  ManterReserva1->setChecked(true);
  ManterReserva1->setStatusTip(QStringLiteral("Um R já iniciado espera pelo próximo \"Conectar\" (usa memória)"));
  ui_->Opcoes1->addAction(ManterReserva1);
  connect(ManterReserva1, &QAction::toggled, this, [this](bool manter) {
    if (reserva_) reserva_->DefinirAtiva(manter);
  });
}

void TFrmPrincipal::LerOpcaoReserva() {
  ManterReserva1->setChecked(layout_->LerBooleano(Forma, ChaveReserva).value_or(true));
}

void TFrmPrincipal::EscreverOpcaoReserva() { layout_->EscreverBooleano(Forma, ChaveReserva, ManterReserva1->isChecked()); }

void TFrmPrincipal::showEvent(QShowEvent* evento) {
  QMainWindow::showEvent(evento);
  preparoPagina_.reset();  // the page is laid out by now
  if (reserva_ || !FabricaReserva) return;
  reserva_ = new TReservaR(FabricaReserva, *sessao_, this);
  reserva_->DefinirAtiva(ManterReserva1->isChecked());
  reserva_->Querer(!conectado_);
}

std::unique_ptr<TRConnector> TFrmPrincipal::ConectorLocal() {
  // The spare's R is up and has run nothing: the constructor's start and setwd follow as on a
  // fresh one. None there (or it died): R starts now, as without a spare.
  return reserva_ ? reserva_->CriarConector() : std::make_unique<TRConnector>();
}

void TFrmPrincipal::ReservaDepoisDeConectar(bool local) {
  if (!local) return;
  // The first connection needs no second R beside it; a user who reconnects gets the next one
  // ready.
  ++conexoesLocais_;
  if (reserva_) reserva_->Querer(conexoesLocais_ >= 2);
}

void TFrmPrincipal::ReservaSemR() {
  // No R is connected: the next "Conectar" is a reconnection.
  if (reserva_) reserva_->Querer(true);
}

void TFrmPrincipal::EncerrarReserva() {
  if (reserva_) reserva_->Encerrar();
}
