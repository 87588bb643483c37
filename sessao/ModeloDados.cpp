#include "ModeloDados.h"

#include <QElapsedTimer>
#include <QStringList>
#include <algorithm>
#include <exception>
#include <utility>

#include "RCom.h"

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A read that has taken this long leaves the other pending blocks for the next turn, so a fast
// scroll never holds the window up for the blocks it has already passed.
constexpr qint64 OrcamentoMs = 20;
}  // namespace

TFonteDadosR::TFonteDadosR(std::string nome, TConsultaR consulta, std::function<bool()> livre)
    : nome_(std::move(nome)), consulta_(std::move(consulta)), livre_(std::move(livre)) {}

std::string TFonteDadosR::Codigo(const std::string& nome, int64_t inicio, int64_t n) {
  // Numbers in 7 significant digits (as.character of signif: fifty times cheaper than format,
  // which a block pays per column); factors by their labels. Each column
  // is cut or padded to the block's rows, so a matrix column cannot shift the others.
  return "local({ d <- get0(\"" + LiteralR(nome) +
         "\", envir = globalenv(), inherits = FALSE)\n"
         "if (!is.data.frame(d)) stop('o conjunto de dados não existe mais')\n"
         "i <- seq.int(" + std::to_string(inicio + 1) + ", length.out = max(0, min(" + std::to_string(n) + ", nrow(d) - " +
         std::to_string(inicio) + ")))\n"
         "unlist(lapply(d, function(x) {\n"
         "  if (!is.null(dim(x))) x <- apply(as.matrix(x), 1, paste, collapse = ', ')\n"
         "  v <- x[i]\n"
         "  r <- if (is.factor(v)) as.character(v) else if (is.double(v) && !inherits(v, c('Date', 'POSIXt')))\n"
         "    as.character(signif(v, 7)) else if (is.list(v))\n"
         "    vapply(v, function(e) paste(format(e), collapse = ', '), '') else as.character(v)\n"
         "  r[is.na(v)] <- NA\n"
         "  enc2utf8(rep_len(r, length(i))) }), use.names = FALSE) })";
}

std::optional<std::vector<std::optional<std::string>>> TFonteDadosR::Ler(int64_t inicio, int64_t n) {
  if (livre_ && !livre_()) return std::nullopt;
  return consulta_(Codigo(nome_, inicio, n));
}

TModeloDados::TModeloDados(QObject* parent) : QAbstractTableModel(parent) {
  temporizador_.setSingleShot(true);
  temporizador_.setInterval(0);
  connect(&temporizador_, &QTimer::timeout, this, &TModeloDados::LerPendentes);
}

void TModeloDados::Definir(const TConjuntoDados* conjunto, std::unique_ptr<IFontePaginas> fonte) {
  beginResetModel();
  conjunto_.reset();
  if (conjunto) conjunto_ = *conjunto;
  fonte_ = conjunto ? std::move(fonte) : nullptr;
  paginas_.clear();
  uso_.clear();
  pedidas_.clear();
  erro_.clear();
  endResetModel();
}

void TModeloDados::Recarregar() {
  if (!conjunto_) return;
  paginas_.clear();
  uso_.clear();
  pedidas_.clear();
  erro_.clear();
  if (rowCount() > 0 && columnCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void TModeloDados::Retomar() {
  if (!pedidas_.empty()) temporizador_.start();
}

int TModeloDados::rowCount(const QModelIndex& pai) const {
  if (pai.isValid() || !conjunto_) return 0;
  return static_cast<int>(std::min<int64_t>(conjunto_->linhas, INT32_MAX));
}

int TModeloDados::columnCount(const QModelIndex& pai) const {
  if (pai.isValid() || !conjunto_) return 0;
  return static_cast<int>(conjunto_->colunas.size());
}

const TModeloDados::TPagina* TModeloDados::Pagina(int64_t pagina) const {
  auto it = paginas_.find(pagina);
  if (it != paginas_.end()) {
    uso_.splice(uso_.begin(), uso_, it->second.uso);
    return &it->second;
  }
  if (std::find(pedidas_.begin(), pedidas_.end(), pagina) == pedidas_.end()) pedidas_.push_back(pagina);
  if (fonte_ && !temporizador_.isActive()) temporizador_.start();
  return nullptr;
}

void TModeloDados::LerPendentes() {
  QElapsedTimer relogio;
  relogio.start();
  while (!pedidas_.empty() && fonte_ && relogio.elapsed() < OrcamentoMs) {
    const int64_t pagina = pedidas_.back();
    if (paginas_.count(pagina)) {
      pedidas_.pop_back();
      continue;
    }
    const int64_t inicio = pagina * LinhasPorPagina;
    const int64_t linhas = std::min<int64_t>(LinhasPorPagina, rowCount() - inicio);
    std::optional<std::vector<std::optional<std::string>>> celulas;
    try {
      celulas = fonte_->Ler(inicio, linhas);
    } catch (const std::exception& e) {
      // The rows stay pending; the view says why. Asking again at once would fail again.
      erro_ = e.what();
      pedidas_.clear();
      emit PaginaLida(pagina);
      return;
    }
    if (!celulas) return;  // R is busy: Retomar asks again
    pedidas_.pop_back();
    const int64_t colunas = columnCount();
    if (linhas < 0 || static_cast<int64_t>(celulas->size()) != linhas * colunas) {
      erro_ = "o R devolveu " + std::to_string(celulas->size()) + " valores para " + std::to_string(linhas) +
              " linhas de " + std::to_string(colunas) + " colunas";
      pedidas_.clear();
      emit PaginaLida(pagina);
      return;
    }
    erro_.clear();
    uso_.push_front(pagina);
    paginas_[pagina] = TPagina{linhas, std::move(*celulas), uso_.begin()};
    while (paginas_.size() > maximoPaginas_) {
      paginas_.erase(uso_.back());
      uso_.pop_back();
    }
    if (linhas > 0 && colunas > 0)
      emit dataChanged(index(static_cast<int>(inicio), 0), index(static_cast<int>(inicio + linhas - 1), static_cast<int>(colunas - 1)));
    emit PaginaLida(pagina);
  }
  if (!pedidas_.empty() && fonte_) temporizador_.start();
}

QVariant TModeloDados::data(const QModelIndex& indice, int papel) const {
  if (!indice.isValid() || !conjunto_) return {};
  const int64_t linha = indice.row();
  const int coluna = indice.column();
  if (papel == Qt::TextAlignmentRole) {
    using T = TColunaDados::TTipo;
    const T tipo = conjunto_->colunas[static_cast<size_t>(coluna)].tipo;
    const bool numero = tipo == T::Numero || tipo == T::Inteiro;
    return QVariant::fromValue(Qt::Alignment((numero ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
  }
  if (papel != Qt::DisplayRole && papel != Qt::ToolTipRole && papel != PapelAusente && papel != PapelPendente) return {};
  const TPagina* p = Pagina(linha / LinhasPorPagina);
  if (papel == PapelPendente) return p == nullptr;
  if (!p) return papel == Qt::DisplayRole ? QVariant(QStringLiteral("…")) : QVariant();
  const int64_t dentro = linha % LinhasPorPagina;
  if (dentro >= p->linhas) return {};
  const std::optional<std::string>& v = p->celulas[static_cast<size_t>(coluna * p->linhas + dentro)];
  if (papel == PapelAusente) return !v.has_value();
  return v ? Q(*v) : QStringLiteral("NA");
}

QVariant TModeloDados::headerData(int secao, Qt::Orientation orientacao, int papel) const {
  if (!conjunto_) return {};
  if (orientacao == Qt::Vertical) return papel == Qt::DisplayRole ? QVariant(QString::number(secao + 1)) : QVariant();
  if (secao < 0 || secao >= columnCount()) return {};
  const TColunaDados& c = conjunto_->colunas[static_cast<size_t>(secao)];
  if (papel == Qt::DisplayRole) {
    QString tipo = Q(NomeTipo(c.tipo));
    if (c.tipo == TColunaDados::TTipo::Fator) tipo += QStringLiteral(", %1 níveis").arg(c.niveis.size());
    return Q(c.nome) + QStringLiteral("\n(") + tipo + QStringLiteral(")");
  }
  if (papel == Qt::ToolTipRole) {
    QString dica = Q(c.nome) + QStringLiteral(": ") + Q(NomeTipo(c.tipo));
    if (!c.niveis.empty()) {
      QStringList niveis;
      for (size_t i = 0; i < c.niveis.size() && i < 30; ++i) niveis << Q(c.niveis[i]);
      if (c.niveis.size() > 30) niveis << QStringLiteral("… (%1 ao todo)").arg(c.niveis.size());
      dica += QStringLiteral("\nNíveis: ") + niveis.join(QStringLiteral(", "));
    }
    dica += QStringLiteral("\nAusentes: %1").arg(c.ausentes);
    return dica;
  }
  return {};
}
