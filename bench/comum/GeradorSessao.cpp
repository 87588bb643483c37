#include "GeradorSessao.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include "ArmazemResultados.h"

namespace {
QImage Dispersao(QSize tamanho, quint32 semente) {
  QImage img(tamanho, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QRandomGenerator g(semente);
  const QRect area(tamanho.width() / 10, tamanho.height() / 10, tamanho.width() * 8 / 10, tamanho.height() * 8 / 10);
  p.setPen(QPen(Qt::black, 2));
  p.drawRect(area);
  p.setPen(QPen(QColor(0x1f, 0x4e, 0x79), 2));
  for (int i = 0; i < 300; ++i) {
    const double x = g.generateDouble(), y = (x + g.generateDouble()) / 2;
    p.drawEllipse(QPointF(area.left() + x * area.width(), area.bottom() - y * area.height()), 5, 5);
  }
  p.setPen(QPen(Qt::red, 3));
  p.drawLine(area.bottomLeft(), area.topRight());
  return img;
}
}  // namespace

QString GerarSessaoGuardada(const QString& raiz, const TSessaoGerada& o) {
  TArmazemResultados armazem(raiz);
  armazem.Iniciar();
  const QString id = armazem.SessaoAtual();
  int feitos = 0;
  for (int i = 0; i < o.runs; ++i) {
    const QString graficos = armazem.ReservarRun();
    const QString entrada = QStringLiteral("Entrada %1").arg(i % 12 + 1);
    armazem.IniciarRun({entrada, QStringLiteral("pacote%1.zip").arg(i % 12 + 1), QStringLiteral("/tmp/plugins/Temp/%1/").arg(i % 12 + 1),
                        QStringLiteral("dados <- read.csv('dados.csv')\nsummary(dados)\nplot(dados$x, dados$y)\n")});
    armazem.AcrescentarComando(QStringLiteral("setwd(\"/tmp/plugins/Temp/%1/\")").arg(i % 12 + 1));
    armazem.AcrescentarComando(QStringLiteral("source(\"script.R\")"));
    for (int l = 0; l < o.linhasPorRun; ++l)
      armazem.AcrescentarSaida(l % 10 == 9 ? TCanalResultado::Erro : TCanalResultado::Saida,
                               l % 10 == 9 ? QStringLiteral("Warning message: NAs introduced by coercion\n")
                                           : QStringLiteral("[%1] %2 %3 %4\n").arg(l + 1).arg(l * 0.25).arg(l * 1.5).arg(-l * 0.75));
    // The plots spread evenly: run i draws one when the share due so far grows past a whole page.
    const int devidos = static_cast<int>((qint64(i) + 1) * o.graficos / o.runs);
    for (int numero = 1; feitos < devidos; ++numero, ++feitos) {
      const QString png = graficos + QStringLiteral("pagina-%1.png").arg(numero);
      Dispersao(o.tamanhoGrafico, static_cast<quint32>(feitos + 1)).save(png, "PNG");
      armazem.AcrescentarGrafico(graficos, {numero, png, {}, {}, o.tamanhoGrafico.width(), o.tamanhoGrafico.height(), {}});
    }
    armazem.TerminarRun({i % 25 == 24 ? TFimRun::ErroR : TFimRun::Ok,
                         i % 25 == 24 ? QStringLiteral("Error in read.csv(\"dados.csv\"): arquivo não encontrado") : QString()});
  }
  return id;
}
