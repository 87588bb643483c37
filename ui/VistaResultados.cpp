#include "VistaResultados.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ArmazemResultados.h"
#include "BlocoResultado.h"
#include "DicaTexto.h"

namespace {
QToolButton* Botao(QWidget* pai, const char* nome, const QString& texto, const QString& dica) {
  auto* b = new QToolButton(pai);
  b->setObjectName(QString::fromLatin1(nome));
  b->setText(texto);
  b->setToolTip(dica);
  b->setAutoRaise(true);
  return b;
}
}  // namespace

TVistaResultados::TVistaResultados(TArmazemResultados& armazem, QWidget* parent, int primeiro)
    : QWidget(parent), armazem_(armazem) {
  setObjectName(QStringLiteral("Resultados"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 2, 0, 0);
  layout->setSpacing(2);

  auto* barra = new QHBoxLayout;
  barra->setContentsMargins(4, 0, 2, 0);
  lblTitulo = new QLabel(QStringLiteral("Resultados"), this);
  lblTitulo->setObjectName(QStringLiteral("lblTitulo"));
  QFont negrito = lblTitulo->font();
  negrito.setBold(true);
  lblTitulo->setFont(negrito);
  lblAviso = new QLabel(this);
  lblAviso->setObjectName(QStringLiteral("lblAviso"));
  lblAviso->setTextFormat(Qt::PlainText);
  lblAviso->setStyleSheet(QStringLiteral("color: #9A5B00;"));
  lblAviso->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  lblAviso->hide();
  BtnExportar = Botao(this, "BtnExportar", QStringLiteral("Exportar…"), QStringLiteral("Exportar os resultados em HTML, PDF, Word (.docx) ou LibreOffice (.odt)"));
  BtnScript = Botao(this, "BtnScript", QStringLiteral("Script R…"), QStringLiteral("Salvar os comandos como script R"));
  BtnHistorico = Botao(this, "BtnHistorico", QStringLiteral("Histórico…"), QStringLiteral("Sessões anteriores"));
  BtnLimpar = Botao(this, "BtnLimpar", QStringLiteral("Limpar"),
                    QStringLiteral("Limpar o painel (os resultados continuam guardados)"));
  BtnOcultar = Botao(this, "BtnOcultar", QStringLiteral("Ocultar"), QStringLiteral("Ocultar o painel até a próxima execução"));
  barra->addWidget(lblTitulo);
  barra->addSpacing(12);
  barra->addWidget(lblAviso, 1);
  barra->addStretch();
  for (QToolButton* b : {BtnExportar, BtnScript, BtnHistorico, BtnLimpar, BtnOcultar}) barra->addWidget(b);
  layout->addLayout(barra);

  Rolagem = new QScrollArea(this);
  Rolagem->setObjectName(QStringLiteral("Rolagem"));
  Rolagem->setWidgetResizable(true);
  Rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  conteudo_ = new QWidget;
  conteudo_->setObjectName(QStringLiteral("Conteudo"));
  layoutBlocos_ = new QVBoxLayout(conteudo_);
  layoutBlocos_->setContentsMargins(4, 4, 4, 4);
  layoutBlocos_->setSpacing(6);
  BtnAnteriores = new QPushButton(conteudo_);
  BtnAnteriores->setObjectName(QStringLiteral("BtnAnteriores"));
  BtnAnteriores->hide();
  layoutBlocos_->addWidget(BtnAnteriores, 0, Qt::AlignHCenter);
  layoutBlocos_->addStretch(1);
  Rolagem->setWidget(conteudo_);
  layout->addWidget(Rolagem, 1);

  // Following the end: kept while the user is at the bottom, given up when they scroll up.
  QScrollBar* vertical = Rolagem->verticalScrollBar();
  connect(vertical, &QScrollBar::rangeChanged, this, [this, vertical](int, int maximo) {
    if (seguir_) vertical->setValue(maximo);
  });
  connect(vertical, &QScrollBar::valueChanged, this, [this, vertical](int valor) {
    seguir_ = valor >= vertical->maximum() - 8;
  });

  connect(BtnAnteriores, &QPushButton::clicked, this, [this] { MostrarAnteriores(); });
  connect(BtnLimpar, &QToolButton::clicked, &armazem_, &TArmazemResultados::Limpar);
  connect(BtnOcultar, &QToolButton::clicked, this, &QWidget::hide);

  connect(&armazem_, &TArmazemResultados::Recarregado, this, [this] { Recarregar(); });
  connect(&armazem_, &TArmazemResultados::Limpo, this, [this] { Recarregar(); });
  connect(&armazem_, &TArmazemResultados::DisponibilidadeMudou, this, &TVistaResultados::AtualizarAviso);
  connect(&armazem_, &TArmazemResultados::RunIniciado, this, [this](int indice) {
    // A run alone does not open the panel: what it prints or draws does.
    for (int i = primeiro_ + Blocos(); i <= indice; ++i) Fazer(i);
    emit BlocosRefeitos();
  });
  connect(&armazem_, &TArmazemResultados::SaidaAcrescentada, this,
          [this](int indice, TCanalResultado canal, const QString& texto) {
            if (TBlocoResultado* b = Bloco(indice)) b->AcrescentarSaida(canal, texto);
          });
  connect(&armazem_, &TArmazemResultados::EstruturadoAcrescentado, this, [this](int indice, int) {
    if (TBlocoResultado* b = Bloco(indice)) b->AcrescentarEstruturados();
  });
  connect(&armazem_, &TArmazemResultados::ComandoAcrescentado, this, [this](int indice, const QString&) {
    if (TBlocoResultado* b = Bloco(indice)) b->AtualizarCodigo();
  });
  connect(&armazem_, &TArmazemResultados::GraficoAcrescentado, this, [this](int indice, int) {
    if (TBlocoResultado* b = Bloco(indice)) b->AcrescentarGraficos();
  });
  connect(&armazem_, &TArmazemResultados::ArquivosDefinidos, this, [this](int indice) {
    if (TBlocoResultado* b = Bloco(indice)) b->AtualizarArquivos();
  });
  // After the blocks took it in: connected later, called later.
  AoChegar(armazem_, this, [this] { Chegou(); });
  connect(&armazem_, &TArmazemResultados::RunTerminado, this, [this](int indice) {
    if (TBlocoResultado* b = Bloco(indice)) {
      b->DescarregarSaida();
      b->AtualizarCabecalho();
    }
  });
  Recarregar(primeiro);
  AtualizarAviso();
}

TVistaResultados::~TVistaResultados() = default;

void TVistaResultados::DefinirAcoes(QAction* exportar, QAction* script, QAction* historico) {
  const std::pair<QToolButton*, QAction*> pares[] = {{BtnExportar, exportar}, {BtnScript, script}, {BtnHistorico, historico}};
  for (const auto& [botao, acao] : pares) {
    const QString texto = botao->text();
    const QString dica = botao->toolTip();
    botao->setDefaultAction(acao);
    // The bar keeps its short captions; the action keeps the menu's.
    botao->setText(texto);
    botao->setToolTip(dica);
    connect(acao, &QAction::changed, botao, [botao, texto, dica] {
      botao->setText(texto);
      botao->setToolTip(dica);
    });
  }
}

TBlocoResultado* TVistaResultados::Bloco(int indice) const {
  const int i = indice - primeiro_;
  if (i < 0 || i >= Blocos()) return nullptr;
  return blocos_[static_cast<size_t>(i)];
}

TBlocoResultado* TVistaResultados::Fazer(int indice) {
  auto* bloco = new TBlocoResultado(armazem_.Run(indice), conteudo_);
  connect(bloco, &TBlocoResultado::SelecaoMudou, this, &TVistaResultados::SelecaoMudou);
  // Before the stretch that keeps the blocks at the top of a short view.
  layoutBlocos_->insertWidget(layoutBlocos_->count() - 1, bloco);
  bloco->show();
  if (blocos_.empty()) primeiro_ = indice;
  blocos_.push_back(bloco);
  return bloco;
}

int TVistaResultados::PrimeiroAoRecarregar(const TArmazemResultados& armazem) {
  return std::max(armazem.Quantidade() - Lote, 0);
}

void TVistaResultados::Recarregar(int primeiro) {
  for (TBlocoResultado* b : blocos_) delete b;
  blocos_.clear();
  const int total = armazem_.Quantidade();
  primeiro_ = primeiro < 0 ? PrimeiroAoRecarregar(armazem_) : std::min(primeiro, total);
  const int inicio = primeiro_;
  for (int i = inicio; i < total; ++i) Fazer(i);
  primeiro_ = inicio;
  seguir_ = true;
  AtualizarAnteriores();
  emit SelecaoMudou();
  emit BlocosRefeitos();
}

void TVistaResultados::MostrarAnteriores(int quantos) {
  if (primeiro_ == 0) return;
  const int novo = quantos < 0 ? 0 : std::max(primeiro_ - quantos, 0);
  QScrollBar* vertical = Rolagem->verticalScrollBar();
  // What the user was reading stays where it was on the screen.
  QWidget* referencia = blocos_.empty() ? nullptr : blocos_.front();
  const int distancia = referencia ? referencia->y() - vertical->value() : 0;
  seguir_ = false;
  for (int i = primeiro_ - 1; i >= novo; --i) {
    auto* bloco = new TBlocoResultado(armazem_.Run(i), conteudo_);
    connect(bloco, &TBlocoResultado::SelecaoMudou, this, &TVistaResultados::SelecaoMudou);
    layoutBlocos_->insertWidget(1, bloco);  // after the button
    bloco->show();  // now, to take its place in the height computed below
    blocos_.push_front(bloco);
  }
  primeiro_ = novo;
  AtualizarAnteriores();
  // The new height now, not at the next turn of the loop, so the position can be kept.
  layoutBlocos_->activate();
  const int largura = Rolagem->viewport()->width();
  const int altura = layoutBlocos_->hasHeightForWidth() ? layoutBlocos_->totalHeightForWidth(largura)
                                                         : layoutBlocos_->totalSizeHint().height();
  conteudo_->resize(largura, std::max(altura, Rolagem->viewport()->height()));
  if (referencia) vertical->setValue(referencia->y() - distancia);
}

void TVistaResultados::AtualizarAnteriores() {
  BtnAnteriores->setVisible(primeiro_ > 0);
  BtnAnteriores->setText(primeiro_ == 1 ? QStringLiteral("Mostrar a execução anterior")
                                        : QStringLiteral("Mostrar execuções anteriores (%1 mais)").arg(primeiro_));
}

std::vector<int> TVistaResultados::Selecionados() const {
  std::vector<int> indices;
  for (int i = 0; i < Blocos(); ++i)
    if (blocos_[static_cast<size_t>(i)]->Selecionado()) indices.push_back(primeiro_ + i);
  return indices;
}

void TVistaResultados::Descarregar() {
  for (TBlocoResultado* b : blocos_) b->DescarregarSaida();
}

QString TVistaResultados::Texto() const {
  QString texto;
  for (TBlocoResultado* b : blocos_) {
    QStringList cabecalho{b->Titulo()->text()};
    if (!b->Detalhes()->text().isEmpty()) cabecalho << b->Detalhes()->text();
    if (!b->Situacao()->isHidden()) cabecalho << b->Situacao()->text();
    texto += QStringLiteral("=== ") + cabecalho.join(QStringLiteral(" — ")) + QStringLiteral(" ===\n");
    if (!b->Erro()->isHidden()) texto += b->Erro()->text() + QLatin1Char('\n');
    const QString saida = b->TextoCorpo();
    texto += saida;
    if (!saida.isEmpty() && !saida.endsWith(QLatin1Char('\n'))) texto += QLatin1Char('\n');
  }
  return texto;
}

void TVistaResultados::AoChegar(TArmazemResultados& armazem, QObject* contexto, const std::function<void()>& chegou) {
  connect(&armazem, &TArmazemResultados::SaidaAcrescentada, contexto, chegou);
  connect(&armazem, &TArmazemResultados::EstruturadoAcrescentado, contexto, chegou);
  connect(&armazem, &TArmazemResultados::GraficoAcrescentado, contexto, chegou);
  connect(&armazem, &TArmazemResultados::ArquivosDefinidos, contexto, [&armazem, chegou](int indice) {
    if (!armazem.Run(indice).arquivos.empty()) chegou();
  });
}

void TVistaResultados::Chegou() {
  if (isHidden()) emit SaidaChegou();
}

void TVistaResultados::AtualizarAviso() {
  const bool guardando = armazem_.Disponivel();
  lblAviso->setVisible(!guardando);
  lblAviso->setText(guardando ? QString() : armazem_.MotivoIndisponivel());
  lblAviso->setToolTip(guardando ? QString() : DicaComoTexto(lblAviso->text()));
}

void TVistaResultados::resizeEvent(QResizeEvent* evento) {
  QWidget::resizeEvent(evento);
  if (isVisible() && height() > 0) ultimaAltura_ = height();
}
