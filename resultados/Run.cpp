#include "Run.h"

#include <algorithm>

void TSaidaRun::DefinirLimites(qsizetype cabeca, qsizetype cauda) {
  limiteCabeca_ = std::max<qsizetype>(cabeca, 0);
  limiteCauda_ = std::max<qsizetype>(cauda, 1);
}

namespace {
template <typename C>
void Juntar(C& pedacos, TCanalResultado canal, const QString& texto) {
  if (!pedacos.empty() && pedacos.back().canal == canal)
    pedacos.back().texto += texto;
  else
    pedacos.push_back({canal, texto});
}
}  // namespace

void TSaidaRun::Acrescentar(TCanalResultado canal, const QString& texto) {
  if (texto.isEmpty()) return;
  total_ += texto.size();
  qsizetype usado = 0;
  // The head fills first and is never dropped; only once it is full does the tail begin.
  if (descartados_ == 0 && cauda_.empty() && tamCabeca_ < limiteCabeca_) {
    usado = std::min(texto.size(), limiteCabeca_ - tamCabeca_);
    Juntar(cabeca_, canal, usado == texto.size() ? texto : texto.left(usado));
    tamCabeca_ += usado;
    if (usado == texto.size()) return;
  }
  const qsizetype resto = texto.size() - usado;
  Juntar(cauda_, canal, usado == 0 ? texto : texto.mid(usado));
  tamCauda_ += resto;
  if (tamCauda_ <= limiteCauda_) return;
  // Whole pieces go while what stays is still at least the limit; the first one kept is cut
  // to it, so a single flood in one piece keeps exactly its last part.
  while (cauda_.size() > 1 && tamCauda_ - cauda_.front().texto.size() >= limiteCauda_) {
    tamCauda_ -= cauda_.front().texto.size();
    descartados_ += cauda_.front().texto.size();
    cauda_.pop_front();
  }
  if (tamCauda_ > limiteCauda_) {
    const qsizetype excesso = tamCauda_ - limiteCauda_;
    QString& t = cauda_.front().texto;
    if (excesso < t.size()) {
      t.remove(0, excesso);
      tamCauda_ -= excesso;
      descartados_ += excesso;
    }
  }
}

QString TSaidaRun::TextoGuardado() const {
  QString t;
  for (const TPedacoSaida& p : cabeca_) t += p.texto;
  for (const TPedacoSaida& p : cauda_) t += p.texto;
  return t;
}

QString NomeFim(TFimRun fim) {
  switch (fim) {
    case TFimRun::EmCurso: return QStringLiteral("emcurso");
    case TFimRun::Ok: return QStringLiteral("ok");
    case TFimRun::ErroR: return QStringLiteral("erro");
    case TFimRun::Interrompida: return QStringLiteral("interrompida");
    case TFimRun::REncerrado: return QStringLiteral("rencerrado");
    case TFimRun::Cortada: return QStringLiteral("cortada");
  }
  return QStringLiteral("cortada");
}

TFimRun FimDeNome(const QString& nome) {
  for (TFimRun f : {TFimRun::EmCurso, TFimRun::Ok, TFimRun::ErroR, TFimRun::Interrompida, TFimRun::REncerrado})
    if (nome == NomeFim(f)) return f;
  return TFimRun::Cortada;
}

QString DescricaoFim(TFimRun fim) {
  switch (fim) {
    case TFimRun::EmCurso: return QStringLiteral("em execução");
    case TFimRun::Ok: return QStringLiteral("concluída");
    case TFimRun::ErroR: return QStringLiteral("erro");
    case TFimRun::Interrompida: return QStringLiteral("interrompida");
    case TFimRun::REncerrado: return QStringLiteral("R encerrado");
    case TFimRun::Cortada: return QStringLiteral("cortada (o programa terminou durante a execução)");
  }
  return {};
}
