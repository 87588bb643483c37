// The user's data: loading a 1e6 x 20 CSV (19 numbers and a factor) as the program loads it (a
// run through the session with the R code of the open dialog's guesses, then R's description
// of the set) against the same reader run directly in R; the data view's first screen and a
// scroll from top to bottom in page steps, each turn of the event loop timed on the main
// thread (the longest event handled is the stall a user feels); the R host's extra memory for the paging.
// Loads take seconds each: at most three rounds of them (--rodadas lowers it).
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "CargaDados.h"
#include "DadosAtivos.h"
#include "Medidas.h"
#include "ModeloDados.h"
#include "RCom.h"
#include "SessaoR.h"
#include "VistaDados.h"
#include "uDefOndrix.h"

namespace {

constexpr double LimiteParada = 0.050;

// The event loop's turns until every row in view has arrived: the longest turn and the total.
struct TTurnos {
  double maior = 0, total = 0;
  std::vector<double> todos;
};

// Every event the main thread handles, timed from its delivery to its return (nested ones
// inside it count as part of it): the longest is the longest time the window did not answer.
class TAplicacaoMedida : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* alvo, QEvent* evento) override {
    if (profundidade_++ > 0) {
      const bool r = QApplication::notify(alvo, evento);
      --profundidade_;
      return r;
    }
    const auto comeco = Relogio::now();
    const bool r = QApplication::notify(alvo, evento);
    --profundidade_;
    if (medir) eventos.push_back(SegundosDesde(comeco));
    return r;
  }
  bool medir = false;
  std::vector<double> eventos;

 private:
  int profundidade_ = 0;
};

double Maior(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

bool VisiveisProntas(TVistaDados& v) {
  QTableView* t = v.Tabela;
  const int primeira = std::max(t->rowAt(0), 0);
  int ultima = t->rowAt(t->viewport()->height() - 1);
  if (ultima < 0) ultima = v.Modelo->rowCount() - 1;
  for (int l = primeira; l <= ultima; ++l)
    if (v.Modelo->data(v.Modelo->index(l, 0), TModeloDados::PapelPendente).toBool()) return false;
  return true;
}

void Girar(TVistaDados& v, TTurnos& turnos) {
  const auto inicio = Relogio::now();
  for (int i = 0; i < 1000; ++i) {
    const auto comeco = Relogio::now();
    QApplication::processEvents();
    const double t = SegundosDesde(comeco);
    turnos.maior = std::max(turnos.maior, t);
    turnos.todos.push_back(t);
    if (VisiveisProntas(v)) break;
  }
  turnos.total += SegundosDesde(inicio);
}

}  // namespace

int main(int argc, char** argv) try {
  TOpcoes opcoes = LerOpcoes(argc, argv);
  TAplicacaoMedida app(argc, argv);
  TPastaTemporaria pasta("ondrix-bench-dados");
  InicializarPastas(pasta.Caminho() + "ondrix");
  InicializarRCom();
  TSessaoR sessao;
  sessao.Conectar([] { return std::make_unique<TRConnector>(); });
  const std::string arquivo = pasta.Caminho() + "grande.csv";
  std::fprintf(stderr, "dados: gerando %s\n", arquivo.c_str());
  ConectorR->Execute("local({ set.seed(1); n <- 1e6; d <- as.data.frame(matrix(round(rnorm(n * 19), 4), n)); "
                     "d$grupo <- factor(sample(c('norte', 'sul', 'leste', 'oeste'), n, TRUE)); "
                     "write.csv(d, \"" + LiteralR(arquivo) + "\", row.names = FALSE) })");

  // What the dialog guesses from the first bytes, as the user would accept it.
  std::string inicio(BytesDeteccao, '\0');
  {
    std::ifstream f(arquivo, std::ios::binary);
    f.read(inicio.data(), static_cast<std::streamsize>(inicio.size()));
    inicio.resize(static_cast<size_t>(f.gcount()));
  }
  TPedidoCarga pedido;
  pedido.caminho = arquivo;
  pedido.formato = TFormatoDados::Texto;
  pedido.nome = "grande";
  pedido.texto = DetectarTexto(inicio, ".csv");
  const std::string codigo = CodigoCarregar(pedido);
  const std::string direto = codigo.substr(codigo.find("<- ") + 3);  // the reader's call alone

  TDadosAtivos dados;
  auto consulta = [&](const std::string& c) { return sessao.Consultar(c); };
  std::vector<double> nossos, doR;
  const int rodadas = std::min(opcoes.Rodadas, 3);
  auto direta = [&] {
    const auto comeco = Relogio::now();
    ConectorR->Execute("lido <- " + direto);
    doR.push_back(SegundosDesde(comeco));
    ConectorR->Execute("rm(lido); invisible(gc())");
  };
  auto nossa = [&] {
    const auto comeco = Relogio::now();
    const auto fim = sessao.Executar("Abrir dados: grande.csv", [&] { ConectorR->Execute(codigo); });
    if (!fim || fim->erro) throw std::runtime_error("a carga falhou");
    auto d = TDadosAtivos::LerDescricao("grande", consulta(TDadosAtivos::CodigoDescrever("grande")));
    if (!d || d->linhas != 1000000 || d->colunas.size() != 20) throw std::runtime_error("a carga não deu 1e6 x 20");
    dados.Registrar(std::move(*d));
    nossos.push_back(SegundosDesde(comeco));
  };
  // Each pair from the same state (no set in R), in alternating order: the first read of a
  // round may find the page cache colder, and a set left in R makes the collector work harder.
  for (int r = 0; r < rodadas; ++r) {
    std::fprintf(stderr, "dados: carga, rodada %d/%d\n", r + 1, rodadas);
    ConectorR->Execute("if (exists('grande')) rm(grande); invisible(gc())");
    if (r % 2 == 0) {
      nossa();
      ConectorR->Execute("rm(grande); invisible(gc())");
      direta();
    } else {
      direta();
      nossa();
    }
  }
  ConectorR->Execute("if (!exists('grande')) " + codigo);  // for the view below
  TLinha carga;
  carga.Figura = "Abrir dados: CSV de 1e6 x 20 (números e um fator)";
  carga.Nosso = Mediana(nossos);
  carga.Par = "o mesmo read.table direto no R";
  carga.DoPar = Mediana(doR);
  carga.Razao = RazaoPorRodada(nossos, doR);
  carga.Meta = "<=1.05";
  carga.Nota = std::to_string(rodadas) + " rodadas; read.table com sep ',' dec '.' e cabeçalho adivinhados";
  Emitir(carga);

  // The view over the set just loaded, as the dock shows it.
  const int pid = std::stoi(consulta("as.character(Sys.getpid())").at(0).value());
  ConectorR->Execute("invisible(gc())");
  const TMemoria antes = LerMemoria(pid);
  // The blocks' own queries, timed apart from the painting around them.
  double emConsultas = 0, maiorConsulta = 0;
  int consultas = 0;
  auto consultaMedida = [&](const std::string& c) {
    const auto t0 = Relogio::now();
    auto r = sessao.Consultar(c);
    const double t = SegundosDesde(t0);
    emConsultas += t;
    maiorConsulta = std::max(maiorConsulta, t);
    ++consultas;
    return r;
  };
  TVistaDados vista(dados, consulta, [&] { return !sessao.Ocupada(); });
  vista.resize(1200, 800);
  vista.show();
  TTurnos primeira;
  app.medir = true;
  const auto comeco = Relogio::now();
  vista.Modelo->Definir(dados.Ativo(), std::make_unique<TFonteDadosR>("grande", consultaMedida, [&] { return !sessao.Ocupada(); }));
  Girar(vista, primeira);
  const double tempoPrimeira = SegundosDesde(comeco);
  const std::vector<double> eventosPrimeira = std::exchange(app.eventos, {});

  TTurnos rolagem;
  QScrollBar* barra = vista.Tabela->verticalScrollBar();
  int passos = 0;
  std::fprintf(stderr, "dados: rolando %d linhas, %d por página\n", vista.Modelo->rowCount(), barra->pageStep());
  while (barra->value() < barra->maximum()) {
    barra->setValue(barra->value() + barra->pageStep());
    Girar(vista, rolagem);
    ++passos;
  }
  const TMemoria depois = LerMemoria(pid);
  app.medir = false;

  TLinha tela;
  tela.Figura = "Vista dos dados: primeira tela, maior parada da linha principal";
  tela.Nosso = Maior(eventosPrimeira);
  tela.Par = "limite de 50 ms";
  tela.DoPar = LimiteParada;
  tela.Razao = tela.Nosso / LimiteParada;
  tela.Meta = "<=1";
  char nota[240];
  std::snprintf(nota, sizeof nota, "primeira tela completa em %.1f ms", tempoPrimeira * 1e3);
  tela.Nota = nota;
  Emitir(tela);

  TLinha rolar;
  rolar.Figura = "Vista dos dados: rolagem do início ao fim por páginas, maior parada";
  rolar.Nosso = Maior(app.eventos);
  rolar.NossoP99 = Quantil(app.eventos, 0.99);
  rolar.Par = "limite de 50 ms";
  rolar.DoPar = LimiteParada;
  rolar.Razao = rolar.Nosso / LimiteParada;
  rolar.Meta = "<=1";
  std::snprintf(nota, sizeof nota,
                "%d páginas de %d linhas em %.1f s (volta do laço mais longa %.1f ms); %d blocos lidos em %.1f s (o maior %.1f ms)",
                passos, barra->pageStep(), rolagem.total, rolagem.maior * 1e3, consultas, emConsultas, maiorConsulta * 1e3);
  rolar.Nota = nota;
  Emitir(rolar);

  TLinha memoria;
  memoria.Figura = "Vista dos dados: memória a mais do host do R pela paginação";
  memoria.Unidade = "B";
  memoria.Nosso = static_cast<double>(depois.Residente - antes.Residente);
  std::snprintf(nota, sizeof nota, "residente %.1f -> %.1f MiB; pico %.1f -> %.1f MiB (o pico inclui a carga)",
                antes.Residente / 1048576.0, depois.Residente / 1048576.0, antes.Pico / 1048576.0,
                depois.Pico / 1048576.0);
  memoria.Nota = nota;
  Emitir(memoria);
  vista.hide();
  sessao.Liberar(false);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_dados: %s\n", e.what());
  return 1;
}
