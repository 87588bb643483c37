#pragma once
// A stored results session made through the store itself, for the benchmarks that open one:
// `runs` runs of sample entries, each with a few lines of code and output on both channels,
// `graficos` plot pages spread over them (PNG files of a scatter plot, as the R host writes
// them), some files written. Needs a Q(Gui)Application.
#include <QSize>
#include <QString>

struct TSessaoGerada {
  int runs = 200;
  int graficos = 100;
  int linhasPorRun = 40;
  QSize tamanhoGrafico{1400, 1000};  // 7 x 5 inches at 200 dpi
};

// Writes one session into the store at `raiz` (<program folder>/resultados/); returns its id.
QString GerarSessaoGuardada(const QString& raiz, const TSessaoGerada& opcoes = {});
