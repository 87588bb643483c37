// A program that dies in the middle of a run: it starts a session in the store given as its
// argument, starts a run, sends output on both channels and a command, says "pronto" once the
// store's own batching had time to write them, and waits to be killed.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "ArmazemResultados.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  TArmazemResultados armazem(QString::fromLocal8Bit(argv[1]));
  armazem.Iniciar();
  armazem.ReservarRun();
  armazem.IniciarRun({QStringLiteral("Entrada que cai"), QStringLiteral("queda.zip"), QStringLiteral("/tmp/"),
                      QStringLiteral("cat('antes')\n")});
  armazem.AcrescentarComando(QStringLiteral("source(\"queda.R\")"));
  armazem.AcrescentarSaida(TCanalResultado::Saida, QStringLiteral("antes da queda\n"));
  armazem.AcrescentarSaida(TCanalResultado::Erro, QStringLiteral("Aviso: último aviso\n"));
  // Nothing asks the store to write: its batch timer must do it.
  QTimer::singleShot(3 * TArmazemResultados::IntervaloGravacaoMs, [] {
    std::fputs("pronto\n", stdout);
    std::fflush(stdout);
  });
  return app.exec();
}
