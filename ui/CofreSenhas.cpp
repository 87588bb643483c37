#include "CofreSenhas.h"

#include <dlfcn.h>

#include <QEventLoop>
#include <QTimer>
#include <string>

#include "BibliotecaPrograma.h"

namespace {

using TTrabalho = decltype(&OndrixTrabalhoCofre);

struct TBiblioteca {
  TTrabalho trabalho = nullptr;
  QString erro;  // why it could not be loaded, in Portuguese
};

const TBiblioteca& Biblioteca() {
  static const TBiblioteca b = [] {
    TBiblioteca r;
    // Beside the program (the bundle, the installed folder), then the build's bundle (tests).
    std::string erro;
    if (void* h = AbrirBibliotecaDoPrograma("libondrix_cofre.so", ONDRIX_COFRE_BUNDLE, erro)) {
      r.trabalho = reinterpret_cast<TTrabalho>(::dlsym(h, "OndrixTrabalhoCofre"));
      if (!r.trabalho) {
        const char* e = ::dlerror();
        erro = e ? e : "libondrix_cofre.so";
      }
    }
    if (!r.trabalho)
      r.erro = QStringLiteral("o acesso ao cofre de senhas do sistema não pôde ser carregado (%1)")
                   .arg(QString::fromLocal8Bit(erro.c_str()));
    return r;
  }();
  return b;
}

QString SemResposta(int ms) {
  return QStringLiteral("o cofre de senhas do sistema não respondeu em %1 s").arg((ms + 999) / 1000);
}

// qtkeychain's own texts are English and untranslated into Portuguese: the reason is said here.
QString Motivo(TRespostaCofre resposta) {
  switch (resposta) {
    case TRespostaCofre::Recusada: return QStringLiteral("o cofre de senhas do sistema recusou o acesso");
    case TRespostaCofre::SemCofre: return QStringLiteral("não há cofre de senhas do sistema nesta sessão");
    default: return QStringLiteral("o cofre de senhas do sistema não está disponível");
  }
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
  const TBiblioteca& b = Biblioteca();
  if (!b.trabalho) {
    r.motivo = b.erro;
    return r;
  }
  QEventLoop laco;
  bool terminou = false;
  // The loop is the answer's context: an answer after the deadline reaches nothing here.
  const TFimCofre fim = [&](TRespostaCofre resposta, const QString& senha) {
    terminou = true;
    switch (resposta) {
      case TRespostaCofre::Ok:
        r.estado = TEstado::Achada;
        r.senha = senha;
        break;
      case TRespostaCofre::NaoAchada:
        r.estado = TEstado::Ausente;
        break;
      default:
        r.motivo = Motivo(resposta);
        break;
    }
    laco.quit();
  };
  const QString nenhuma;
  b.trabalho(TPedidoCofre::Ler, &servico_, &chave, &nenhuma, this, &laco, &fim);
  QTimer prazo;
  prazo.setSingleShot(true);
  connect(&prazo, &QTimer::timeout, &laco, &QEventLoop::quit);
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
  Acompanhar(TPedidoCofre::Gravar, chave, senha, std::move(feito));
}

void TCofreSenhas::Esquecer(const QString& chave, std::function<void(bool, const QString&)> feito) {
  Acompanhar(TPedidoCofre::Esquecer, chave, QString(), std::move(feito));
}

void TCofreSenhas::Acompanhar(TPedidoCofre pedido, const QString& chave, const QString& senha,
                              std::function<void(bool, const QString&)> feito) {
  ++pendentes_;
  // Whichever comes first, the answer or the deadline, ends it; the other is ignored.
  auto fim = std::make_shared<std::function<void(bool, const QString&)>>(
      [this, feito = std::move(feito)](bool ok, const QString& erro) {
        --pendentes_;
        if (feito) feito(ok, erro);
      });
  const TBiblioteca& b = Biblioteca();
  if (!b.trabalho) {
    // Answered later, as the store would be: callers count on it.
    QTimer::singleShot(0, this, [fim, erro = b.erro] { std::exchange(*fim, {})(false, erro); });
    return;
  }
  const TFimCofre resposta = [pedido, fim](TRespostaCofre r, const QString&) {
    if (!*fim) return;
    const auto f = std::exchange(*fim, {});
    // Forgetting what is not there has done what was asked.
    const bool ok = r == TRespostaCofre::Ok || (pedido == TPedidoCofre::Esquecer && r == TRespostaCofre::NaoAchada);
    f(ok, ok ? QString() : Motivo(r));
  };
  QObject* job = b.trabalho(pedido, &servico_, &chave, &senha, this, this, &resposta);
  auto* prazo = new QTimer(job);
  prazo->setSingleShot(true);
  connect(prazo, &QTimer::timeout, this, [this, fim] {
    if (!*fim) return;
    std::exchange(*fim, {})(false, SemResposta(msPrazo_));
  });
  prazo->start(msPrazo_);
}
