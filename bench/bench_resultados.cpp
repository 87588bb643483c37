// The results store: a 50 MB output flood written through it (kept in memory as head and tail,
// all of it to disk in records) against the same bytes written to a file with write() in the
// same pieces; and opening a stored session of 200 runs with 100 plots (reading every block,
// its output and metadata; the images are not decoded), and listing it in the history.
#include <fcntl.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "ArmazemResultados.h"
#include "GeradorSessao.h"
#include "Medidas.h"

int main(int argc, char** argv) try {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const TOpcoes opcoes = LerOpcoes(argc, argv);
  TPastaTemporaria pasta("ondrix-bench-resultados-");
  const QString raiz = QString::fromStdString(pasta.Caminho()) + QStringLiteral("resultados/");

  // R's console hands output over in pieces of about 4 KiB.
  constexpr qsizetype Pedaco = 4096;
  constexpr qint64 Total = qint64(50) << 20;
  QString linha;
  while (linha.size() < Pedaco) linha += QStringLiteral("[1] 0.1234567 0.2345678 0.3456789 0.4567890 0.5678901\n");
  linha.truncate(Pedaco - 1);
  linha += QLatin1Char('\n');
  const QByteArray bytes = linha.toUtf8();

  std::vector<double> nosso, doPar;
  for (int rodada = 0; rodada < opcoes.Rodadas; ++rodada) {
    std::fprintf(stderr, "resultados: enxurrada %d/%d\n", rodada + 1, opcoes.Rodadas);
    {
      TArmazemResultados armazem(raiz);
      armazem.Iniciar();
      const auto inicio = Relogio::now();
      armazem.IniciarRun({QStringLiteral("Enxurrada"), {}, {}, {}});
      for (qint64 n = 0; n < Total; n += Pedaco) armazem.AcrescentarSaida(TCanalResultado::Saida, linha);
      armazem.TerminarRun({TFimRun::Ok, {}});
      nosso.push_back(SegundosDesde(inicio));
    }
    {
      const std::string arquivo = pasta.Caminho() + "par.txt";
      const auto inicio = Relogio::now();
      const int fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
      for (qint64 n = 0; n < Total; n += Pedaco) {
        // The peer decodes nothing either way: the text arrives as bytes, as R gives it.
        if (::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) < 0) throw std::runtime_error("write");
      }
      ::close(fd);
      doPar.push_back(SegundosDesde(inicio));
      ::unlink(arquivo.c_str());
    }
  }
  TLinha enxurrada;
  enxurrada.Figura = "resultados: 50 MB de saída guardados (memória: cabeça + último MiB)";
  enxurrada.Nosso = Mediana(nosso);
  enxurrada.Par = "write() dos mesmos bytes num arquivo";
  enxurrada.DoPar = Mediana(doPar);
  enxurrada.Razao = RazaoPorRodada(nosso, doPar);
  enxurrada.Nota = "pedaços de 4 KiB";
  Emitir(enxurrada);

  TPastaTemporaria outra("ondrix-bench-sessao-");
  const QString raizSessao = QString::fromStdString(outra.Caminho()) + QStringLiteral("resultados/");
  const QString id = GerarSessaoGuardada(raizSessao);
  std::vector<double> abrir;
  for (int rodada = 0; rodada < opcoes.Rodadas; ++rodada) {
    const auto inicio = Relogio::now();
    const auto runs = TArmazemResultados::LerSessao(raizSessao + id);
    abrir.push_back(SegundosDesde(inicio));
    if (runs.size() != 200) throw std::runtime_error("a sessão gerada não tem 200 execuções");
  }
  std::vector<double> historico;
  TArmazemResultados leitor(raizSessao, TAcessoPasta::SomenteLeitura);
  for (int rodada = 0; rodada < opcoes.Rodadas; ++rodada) {
    const auto inicio = Relogio::now();
    const auto lista = leitor.Historico();
    historico.push_back(SegundosDesde(inicio));
    if (lista.size() != 1 || lista[0].execucoes != 200) throw std::runtime_error("histórico sem a sessão gerada");
  }
  TLinha linhaHistorico;
  linhaHistorico.Figura = "resultados: Histórico, por sessão de 200 execuções";
  linhaHistorico.Nosso = Mediana(historico);
  linhaHistorico.NossoP99 = Quantil(historico, 0.99);
  linhaHistorico.Nota = "data, entradas, tamanho";
  Emitir(linhaHistorico);

  TLinha sessao;
  sessao.Figura = "resultados: ler sessão guardada de 200 execuções e 100 gráficos";
  sessao.Nosso = Mediana(abrir);
  sessao.NossoP99 = Quantil(abrir, 0.99);
  sessao.Nota = "sem decodificar as imagens";
  Emitir(sessao);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_resultados: %s\n", e.what());
  return 1;
}
