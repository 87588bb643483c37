#include "BuscaPacotes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <utility>

void TModeloBusca::Definir(const TIndiceBusca* indice, const QString& consulta) {
  beginResetModel();
  palavras_ = TIndiceBusca::Palavras(consulta);
  resultados_.clear();
  if (indice)
    for (const auto& r : indice->Procurar(consulta))
      if (const TIndiceBusca::TEntrada* e = indice->Entrada(r.Id)) resultados_.push_back(*e);
  endResetModel();
}

int TModeloBusca::rowCount(const QModelIndex& pai) const {
  return pai.isValid() ? 0 : static_cast<int>(resultados_.size());
}

const TIndiceBusca::TEntrada* TModeloBusca::Entrada(int linha) const {
  return linha >= 0 && linha < rowCount() ? &resultados_[static_cast<size_t>(linha)] : nullptr;
}

int TModeloBusca::Id(int linha) const {
  return linha >= 0 && linha < rowCount() ? resultados_[static_cast<size_t>(linha)].Id : 0;
}

QVariant TModeloBusca::data(const QModelIndex& indice, int papel) const {
  if (!indice.isValid() || indice.row() >= rowCount()) return {};
  const TIndiceBusca::TEntrada* e = &resultados_[static_cast<size_t>(indice.row())];
  switch (papel) {
    case PapelId: return e->Id;
    case Qt::DisplayRole: return e->Nome + QStringLiteral(" (") + e->Secao + QStringLiteral(")");
    case Qt::ToolTipRole: return e->Nome + QStringLiteral("\n") + e->Secao;
    case PapelHtml: {
      QString html = TIndiceBusca::Marcar(e->Nome, e->NomeDobrado, palavras_) +
                     QStringLiteral(" <span style=\"color:#808080\">— ") + e->Secao.toHtmlEscaped() +
                     QStringLiteral("</span>");
      const QString trecho = TIndiceBusca::Trecho(*e, palavras_);
      if (!trecho.isEmpty()) html += QStringLiteral("<br><small>") + trecho + QStringLiteral("</small>");
      return html;
    }
    default: return {};
  }
}

namespace {
// `texto`[inicio, fim) from x on the base line y, the stretches some word covers in bold; stops at
// `limite`. Returns the x after it.
int DesenharMarcado(QPainter* p, int x, int y, int limite, const QString& texto, const QString& dobrado,
                    const QStringList& palavras, qsizetype inicio, qsizetype fim, const QFont& normal,
                    const QFont& negrito, const QColor& realce) {
  auto pedaco = [&](qsizetype a, qsizetype b, bool marcado) {
    if (a >= b || x >= limite) return;
    const QFont& fonte = marcado ? negrito : normal;
    p->setFont(fonte);
    const QString s = texto.mid(a, b - a);
    const QFontMetrics m(fonte);
    const int largura = m.horizontalAdvance(s);
    if (marcado && realce.isValid()) p->fillRect(QRect(x, y - m.ascent(), largura, m.height()), realce);
    p->drawText(x, y, s);
    x += largura;
  };
  qsizetype pos = inicio;
  for (const auto& [a, b] : TIndiceBusca::Ocorrencias(dobrado, palavras, inicio, fim)) {
    pedaco(pos, a, false);
    pedaco(a, b, true);
    pos = b;
  }
  pedaco(pos, fim, false);
  return x;
}
}  // namespace

void TDelegadoBusca::paint(QPainter* pintor, const QStyleOptionViewItem& opcao, const QModelIndex& indice) const {
  QStyleOptionViewItem o = opcao;
  initStyleOption(&o, indice);
  o.text.clear();
  const QWidget* w = o.widget;
  QStyle* estilo = w ? w->style() : QApplication::style();
  estilo->drawControl(QStyle::CE_ItemViewItem, &o, pintor, w);
  const auto* modelo = qobject_cast<const TModeloBusca*>(indice.model());
  const TIndiceBusca::TEntrada* e = modelo ? modelo->Entrada(indice.row()) : nullptr;
  if (!e) return;
  const bool selecionado = o.state & QStyle::State_Selected;
  const QColor cor = o.palette.color(selecionado ? QPalette::HighlightedText : QPalette::Text);
  const QColor realce = selecionado ? QColor() : QColor(0xff, 0xf2, 0xa8);
  const QStringList& palavras = modelo->Palavras();

  pintor->save();
  const QRect r = o.rect.adjusted(4, 3, -4, -3);
  pintor->setClipRect(o.rect);
  pintor->setPen(cor);
  QFont normal = o.font, negrito = o.font;
  negrito.setBold(true);
  const QFontMetrics m(normal);
  int y = r.top() + m.ascent();
  int x = DesenharMarcado(pintor, r.left(), y, r.right(), e->Nome, e->NomeDobrado, palavras, 0, e->Nome.size(), normal,
                          negrito, realce);
  if (x < r.right()) {
    pintor->setFont(normal);
    pintor->setPen(selecionado ? cor : o.palette.color(QPalette::Disabled, QPalette::Text));
    pintor->drawText(x, y, QStringLiteral(" — ") + e->Secao);
  }
  const auto [inicio, fim] = TIndiceBusca::IntervaloTrecho(*e, palavras);
  if (inicio >= 0) {
    QFont pequena = normal, pequenaNegrito = negrito;
    const qreal tamanho = normal.pointSizeF() > 0 ? normal.pointSizeF() * 0.9 : -1;
    if (tamanho > 0) pequena.setPointSizeF(tamanho), pequenaNegrito.setPointSizeF(tamanho);
    pintor->setPen(cor);
    y += m.lineSpacing();
    int xt = r.left();
    if (inicio > 0) {
      pintor->setFont(pequena);
      pintor->drawText(xt, y, QStringLiteral("…"));
      xt += QFontMetrics(pequena).horizontalAdvance(QStringLiteral("…"));
    }
    xt = DesenharMarcado(pintor, xt, y, r.right(), e->Texto, e->TextoDobrado, palavras, inicio, fim, pequena,
                         pequenaNegrito, realce);
    if (fim < e->Texto.size() && xt < r.right()) {
      pintor->setFont(pequena);
      pintor->drawText(xt, y, QStringLiteral("…"));
    }
  }
  pintor->restore();
}

QSize TDelegadoBusca::sizeHint(const QStyleOptionViewItem& opcao, const QModelIndex&) const {
  // Every row two lines high: the list can take uniform sizes and lay out a thousand at once.
  const QFontMetrics m(opcao.font);
  return {m.horizontalAdvance(QLatin1Char('x')) * 30, m.lineSpacing() * 2 + 8};
}

TBuscaPacotes::TBuscaPacotes(std::function<const TIndiceBusca*()> indice, QWidget* pai)
    : QWidget(pai), indice_(std::move(indice)) {
  setObjectName(QStringLiteral("BuscaPacotes"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  Campo = new QLineEdit(this);
  Campo->setObjectName(QStringLiteral("CampoBusca"));
  Campo->setPlaceholderText(QStringLiteral("Procurar…"));
  // The clear button only shows with text, and finding its themed icon costs milliseconds of
  // the window's first paint: it is made with the first character.
  connect(Campo, &QLineEdit::textChanged, this, [this](const QString& texto) {
    if (!texto.isEmpty() && !Campo->isClearButtonEnabled()) Campo->setClearButtonEnabled(true);
  });
  Campo->setToolTip(QStringLiteral("Procura nas entradas pelo nome e pelo texto da documentação (Ctrl+F)"));
  layout->addWidget(Campo);

  Modelo = new TModeloBusca(this);
  Lista = new QListView(this);
  Lista->setObjectName(QStringLiteral("ResultadosBusca"));
  Lista->setModel(Modelo);
  Lista->setItemDelegate(new TDelegadoBusca(Lista));
  Lista->setUniformItemSizes(true);
  Lista->setSelectionMode(QAbstractItemView::SingleSelection);
  Lista->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Lista->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Lista->hide();
  layout->addWidget(Lista, 1);

  Vazio = new QLabel(QStringLiteral("Nenhuma entrada encontrada."), this);
  Vazio->setObjectName(QStringLiteral("BuscaVazia"));
  Vazio->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Vazio->setWordWrap(true);
  Vazio->setEnabled(false);
  Vazio->hide();
  layout->addWidget(Vazio, 1);

  connect(Campo, &QLineEdit::textChanged, this, &TBuscaPacotes::Procurar);
  connect(Lista, &QListView::clicked, this, [this](const QModelIndex& i) {
    if (const int id = Modelo->Id(i.row())) emit EntradaEscolhida(id);
  });
  connect(Lista, &QListView::activated, this, [this](const QModelIndex& i) {
    if (const int id = Modelo->Id(i.row())) emit EntradaEscolhida(id);
  });
  Campo->installEventFilter(this);
  Lista->installEventFilter(this);
}

void TBuscaPacotes::Procurar(const QString& texto) {
  const bool ativa = !TIndiceBusca::Palavras(texto).isEmpty();
  Modelo->Definir(ativa ? indice_() : nullptr, texto);
  if (Modelo->rowCount() > 0) Lista->setCurrentIndex(Modelo->index(0));
  Lista->setVisible(ativa && Modelo->rowCount() > 0);
  Vazio->setVisible(ativa && Modelo->rowCount() == 0);
  if (std::exchange(ativa_, ativa) != ativa) emit ResultadosVisiveis(ativa);
}

void TBuscaPacotes::Atualizar() {
  const int atual = IdAtual();
  Procurar(Campo->text());
  for (int i = 0; atual && i < Modelo->rowCount(); ++i)
    if (Modelo->Id(i) == atual) Lista->setCurrentIndex(Modelo->index(i));
}

void TBuscaPacotes::Limpar() { Campo->clear(); }

int TBuscaPacotes::IdAtual() const {
  const QModelIndex i = Lista->currentIndex();
  return Modelo->Id(i.isValid() ? i.row() : 0);
}

void TBuscaPacotes::Mover(int passo) {
  const int n = Modelo->rowCount();
  if (n == 0) return;
  const QModelIndex i = Lista->currentIndex();
  const int linha = std::clamp((i.isValid() ? i.row() : -1) + passo, 0, n - 1);
  Lista->setCurrentIndex(Modelo->index(linha));
}

bool TBuscaPacotes::eventFilter(QObject* objeto, QEvent* evento) {
  if ((objeto == Campo || objeto == Lista) && evento->type() == QEvent::KeyPress) {
    const auto* tecla = static_cast<QKeyEvent*>(evento);
    switch (tecla->key()) {
      case Qt::Key_Down: if (objeto == Campo) { Mover(1); return true; } break;
      case Qt::Key_Up: if (objeto == Campo) { Mover(-1); return true; } break;
      case Qt::Key_PageDown: if (objeto == Campo) { Mover(10); return true; } break;
      case Qt::Key_PageUp: if (objeto == Campo) { Mover(-10); return true; } break;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (const int id = IdAtual()) emit EntradaEscolhida(id);
        return true;
      case Qt::Key_Escape:
        Limpar();
        emit Saiu();
        return true;
      default: break;
    }
  }
  return QWidget::eventFilter(objeto, evento);
}
