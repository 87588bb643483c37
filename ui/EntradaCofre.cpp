// The entry of libondrix_cofre.so (TrabalhoCofre.h): the only code that links qtkeychain.
#include <qt6keychain/keychain.h>

#include "TrabalhoCofre.h"

namespace {

TRespostaCofre Resposta(QKeychain::Error erro) {
  switch (erro) {
    case QKeychain::NoError: return TRespostaCofre::Ok;
    case QKeychain::EntryNotFound: return TRespostaCofre::NaoAchada;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser: return TRespostaCofre::Recusada;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented: return TRespostaCofre::SemCofre;
    default: return TRespostaCofre::Outra;
  }
}

QKeychain::Job* Novo(TPedidoCofre pedido, const QString& servico, QObject* dono) {
  switch (pedido) {
    case TPedidoCofre::Ler: return new QKeychain::ReadPasswordJob(servico, dono);
    case TPedidoCofre::Gravar: return new QKeychain::WritePasswordJob(servico, dono);
    case TPedidoCofre::Esquecer: break;
  }
  return new QKeychain::DeletePasswordJob(servico, dono);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) QObject* OndrixTrabalhoCofre(
    TPedidoCofre pedido, const QString* servico, const QString* chave, const QString* senha, QObject* dono,
    QObject* contexto, const TFimCofre* fim) {
  QKeychain::Job* job = Novo(pedido, *servico, dono);
  job->setAutoDelete(true);
  // Never a file of qtkeychain's own in clear where no store answers.
  job->setInsecureFallback(false);
  job->setKey(*chave);
  if (pedido == TPedidoCofre::Gravar) static_cast<QKeychain::WritePasswordJob*>(job)->setTextData(*senha);
  QObject::connect(job, &QKeychain::Job::finished, contexto, [job, pedido, fim = *fim](QKeychain::Job*) {
    const TRespostaCofre r = Resposta(job->error());
    fim(r, pedido == TPedidoCofre::Ler && r == TRespostaCofre::Ok
               ? static_cast<QKeychain::ReadPasswordJob*>(job)->textData()
               : QString());
  });
  job->start();
  return job;
}
