#pragma once
// The servers' passwords in the desktop's secret store (the Secret Service over D-Bus, through
// qtkeychain, in libondrix_cofre.so loaded with the first request: TrabalhoCofre.h): never in a
// file of ours. The store answers asynchronously and may not answer at all (no D-Bus session, a locked keyring waiting on a prompt nobody sees): a read waits in an
// event loop that takes no user input, at most a few seconds, and then counts as no store.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "TrabalhoCofre.h"

class TCofreSenhas : public QObject {
  Q_OBJECT
 public:
  enum class TEstado { Achada, Ausente, SemCofre };
  struct TLida {
    TEstado estado = TEstado::SemCofre;
    QString senha;
    QString motivo;  // SemCofre: why, in Portuguese
  };

  explicit TCofreSenhas(QString servico, QObject* dono = nullptr);
  ~TCofreSenhas() override;

  // How long an answer is waited for.
  void DefinirPrazo(int ms) { msPrazo_ = ms; }
  int Prazo() const { return msPrazo_; }

  // The password kept under `chave`. Waits for the store (the window repaints meanwhile).
  TLida Ler(const QString& chave);
  // Keeps or forgets the password under `chave` without waiting; `feito`, when given, hears
  // whether it worked (false also when the store did not answer in time).
  void Gravar(const QString& chave, const QString& senha, std::function<void(bool, const QString&)> feito = {});
  void Esquecer(const QString& chave, std::function<void(bool, const QString&)> feito = {});
  // Writes and deletes not yet answered.
  int Pendentes() const { return pendentes_; }
  // A store that once did not answer in time is not waited on again in this session.
  bool Mudo() const { return mudo_; }

 private:
  void Acompanhar(TPedidoCofre pedido, const QString& chave, const QString& senha,
                  std::function<void(bool, const QString&)> feito);
  QString servico_;
  int msPrazo_ = 5000;
  int pendentes_ = 0;
  bool mudo_ = false;
};
