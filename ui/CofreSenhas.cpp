#include "CofreSenhas.h"

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace {

QString SemResposta(int ms) {
  return QStringLiteral("o cofre de senhas do sistema não respondeu em %1 s").arg((ms + 999) / 1000);
}

// qtkeychain's own texts are English and untranslated into Portuguese: the reason is said here.
QString Motivo(QKeychain::Error erro) {
  switch (erro) {
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser: return QStringLiteral("o cofre de senhas do sistema recusou o acesso");
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented: return QStringLiteral("não há cofre de senhas do sistema nesta sessão");
    default: return QStringLiteral("o cofre de senhas do sistema não está disponível");
  }
}

template <class T>
T* NovoTrabalho(const QString& servico, const QString& chave, QObject* dono) {
  auto* job = new T(servico, dono);
  job->setAutoDelete(true);
  // Never a file of qtkeychain's own in clear where no store answers.
  job->setInsecureFallback(false);
  job->setKey(chave);
  return job;
}

}  // namespace

TCofreSenhas::TCofreSenhas(QString servico, QObject* dono) : QObject(dono), servico_(std::move(servico)) {}

TCofreSenhas::~TCofreSenhas() = default;

TCofreSenhas::TLida TCofreSenhas::Ler(const QString& chave) {
  TLida r;
  if (mudo_) {
    r.motivo = QStringLiteral("o cofre de senhas do sistema não respondeu antes");
    return r;
  }
  auto* job = NovoTrabalho<QKeychain::ReadPasswordJob>(servico_, chave, this);
  QEventLoop laco;
  bool terminou = false;
  // The loop is the connection's context: an answer after the deadline reaches nothing here.
  connect(job, &QKeychain::Job::finished, &laco, [&](QKeychain::Job*) {
    terminou = true;
    switch (job->error()) {
      case QKeychain::NoError:
        r.estado = TEstado::Achada;
        r.senha = job->textData();
        break;
      case QKeychain::EntryNotFound:
        r.estado = TEstado::Ausente;
        break;
      default:
        r.motivo = Motivo(job->error());
        break;
    }
    laco.quit();
  });
  QTimer prazo;
  prazo.setSingleShot(true);
  connect(&prazo, &QTimer::timeout, &laco, &QEventLoop::quit);
  job->start();
  prazo.start(msPrazo_);
  // The window repaints, but no click or key starts anything while the store is asked.
  if (!terminou) laco.exec(QEventLoop::ExcludeUserInputEvents);
  if (!terminou) {
    mudo_ = true;
    r.motivo = SemResposta(msPrazo_);
  }
  return r;
}

void TCofreSenhas::Gravar(const QString& chave, const QString& senha, std::function<void(bool, const QString&)> feito) {
  auto* job = NovoTrabalho<QKeychain::WritePasswordJob>(servico_, chave, this);
  job->setTextData(senha);
  Acompanhar(job, std::move(feito));
}

void TCofreSenhas::Esquecer(const QString& chave, std::function<void(bool, const QString&)> feito) {
  Acompanhar(NovoTrabalho<QKeychain::DeletePasswordJob>(servico_, chave, this), std::move(feito));
}

void TCofreSenhas::Acompanhar(QKeychain::Job* job, std::function<void(bool, const QString&)> feito) {
  ++pendentes_;
  // Whichever comes first, the answer or the deadline, ends it; the other is ignored.
  auto fim = std::make_shared<std::function<void(bool, const QString&)>>(
      [this, feito = std::move(feito)](bool ok, const QString& erro) {
        --pendentes_;
        if (feito) feito(ok, erro);
      });
  connect(job, &QKeychain::Job::finished, this, [job, fim](QKeychain::Job*) {
    if (!*fim) return;
    const auto f = std::exchange(*fim, {});
    // Forgetting what is not there has done what was asked.
    const bool ok = job->error() == QKeychain::NoError ||
                    (qobject_cast<QKeychain::DeletePasswordJob*>(job) && job->error() == QKeychain::EntryNotFound);
    f(ok, ok ? QString() : Motivo(job->error()));
  });
  auto* prazo = new QTimer(job);
  prazo->setSingleShot(true);
  connect(prazo, &QTimer::timeout, this, [this, fim] {
    if (!*fim) return;
    std::exchange(*fim, {})(false, SemResposta(msPrazo_));
  });
  prazo->start(msPrazo_);
  job->start();
}
