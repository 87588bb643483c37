// Plot capture through the session, against real R under the test display: each plotting
// script yields exactly its pages, in order, once, as files that decode at the size reported;
// "Somente nos resultados" opens no R window and never runs out of devices; a page that cannot
// be rendered is an error line of its own while the run goes on.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Arquivos.h"
#include "Erros.h"
#include "RCom.h"
#include "SessaoR.h"
#include "uDefOndrix.h"

namespace fs = std::filesystem;

namespace {

std::string Ler(const std::string& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class Graficos : public ::testing::Test {
 protected:
  void SetUp() override {
    InicializarPastas((pasta_ / "ondrix").string());
    InicializarRCom();
    sessao = std::make_unique<TSessaoR>();
    QObject::connect(sessao.get(), &TSessaoR::GraficoCapturado,
                     [this](const TGraficoCapturado& g) { recebidos[g.pasta].push_back(g); });
    sessao->Conectar([] { return std::make_unique<TRConnector>(); });
    ASSERT_EQ(ConectorR->GetErrorCode(), 0) << ConectorR->GetErrorMessage();
  }
  void TearDown() override {
    sessao.reset();
    FinalizarRCom();
    FinalizarPastas();
  }

  // One run of `script` capturing into a fresh folder; the folder.
  std::string Rodar(const std::string& script, std::string* erro = nullptr) {
    const std::string pasta = tmp_.Caminho() + "run" + std::to_string(++runs_);
    fs::create_directories(pasta);
    const auto fim = sessao->Executar("graficos", [script] { ConectorR->Execute(script); }, pasta);
    EXPECT_TRUE(fim.has_value());
    std::string mensagem = fim ? "" : "(recusado)";
    if (fim && fim->erro) {
      try {
        std::rethrow_exception(fim->erro);
      } catch (const TErroComandoR& e) {
        mensagem = e.MensagemR();
      } catch (const std::exception& e) {
        mensagem = e.what();
      }
    }
    if (erro)
      *erro = mensagem;
    else
      EXPECT_EQ(mensagem, "") << script;
    return pasta;
  }

  // The pages reported for `pasta`, once `n` have come and a while has passed with no more.
  const std::vector<TGraficoCapturado>& Paginas(const std::string& pasta, size_t n) {
    QElapsedTimer relogio;
    relogio.start();
    while (recebidos[pasta].size() < n && relogio.elapsed() < 30000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QElapsedTimer depois;
    depois.start();
    while (depois.elapsed() < 400) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return recebidos[pasta];
  }

  // Outside any run, as the program's own commands are.
  std::vector<std::string> LinhasDeR(const std::string& expressao) {
    const std::string arquivo = tmp_.Caminho() + "linhas.txt";
    ConectorR->Execute("writeLines(as.character(" + expressao + "), \"" + LiteralR(arquivo) + "\")");
    std::vector<std::string> r;
    std::istringstream s(Ler(arquivo));
    for (std::string l; std::getline(s, l);) r.push_back(l);
    return r;
  }

  // Each page in order, its files where it says and decodable at the size it reports; empty
  // `erro` expected: the page rendered; else the error must contain it.
  void ConferirPaginas(const std::string& caso, const std::string& pasta, const std::vector<TGraficoCapturado>& p,
                       const std::vector<std::string>& erros, int larguraPx = 0, int alturaPx = 0) {
    ASSERT_EQ(p.size(), erros.size()) << caso;
    for (size_t i = 0; i < p.size(); ++i) {
      const auto& g = p[i];
      EXPECT_EQ(g.numero, static_cast<int>(i + 1)) << caso;
      EXPECT_EQ(g.pasta, pasta) << caso;
      if (!erros[i].empty()) {
        EXPECT_NE(g.erro.find(erros[i]), std::string::npos) << caso << ": " << g.erro;
        EXPECT_TRUE(g.png.empty() && g.svg.empty() && g.pdf.empty()) << caso;
        continue;
      }
      EXPECT_EQ(g.erro, "") << caso;
      for (const std::string* f : {&g.png, &g.svg, &g.pdf})
        EXPECT_EQ(fs::path(*f).parent_path(), fs::path(pasta)) << caso << ": " << *f;
      QImage imagem(QString::fromStdString(g.png));
      ASSERT_FALSE(imagem.isNull()) << caso << ": " << g.png;
      EXPECT_EQ(imagem.width(), g.larguraPx) << caso;
      EXPECT_EQ(imagem.height(), g.alturaPx) << caso;
      if (larguraPx > 0) {
        EXPECT_EQ(g.larguraPx, larguraPx) << caso;
        EXPECT_EQ(g.alturaPx, alturaPx) << caso;
      }
      EXPECT_NE(Ler(g.svg).find("<svg"), std::string::npos) << caso;
      EXPECT_EQ(Ler(g.pdf).rfind("%PDF", 0), 0u) << caso;
    }
  }

  TPastaTemporaria tmp_;
  fs::path pasta_ = fs::path(tmp_.Caminho()).parent_path();
  int runs_ = 0;
  std::unique_ptr<TSessaoR> sessao;
  std::map<std::string, std::vector<TGraficoCapturado>> recebidos;
};

struct TCaso {
  const char* nome;
  const char* script;
  std::vector<std::string> paginas;  // per page: "" rendered, else part of its error
};

const std::vector<TCaso>& Casos() {
  static const std::vector<TCaso> casos = {
      {"pages one after another", "plot(1); hist(rnorm(50)); barplot(1:3)", {"", "", ""}},
      {"mfrow: four panels are one page", "par(mfrow = c(2, 2)); for (i in 1:4) plot(i)", {""}},
      {"mfrow: five panels are two pages", "par(mfrow = c(2, 2)); for (i in 1:5) plot(i)", {"", ""}},
      {"a layout, then par(new)", "layout(matrix(1:2, 1)); plot(1); plot(2); par(new = TRUE); plot(3)", {""}},
      {"grid pages", "library(grid); grid.newpage(); grid.rect(); grid.newpage(); grid.circle()", {"", ""}},
      {"lattice, where installed",
       "if (requireNamespace('lattice', quietly = TRUE)) { print(lattice::xyplot(1:9 ~ 1:9));"
       " print(lattice::histogram(~ c(1, 2, 2, 3))) } else { grid::grid.newpage(); grid::grid.rect();"
       " grid::grid.newpage(); grid::grid.rect() }",
       {"", ""}},
      {"base then grid on one device", "plot(1); grid::grid.newpage(); grid::grid.rect()", {"", ""}},
      {"several devices", "dev.new(); plot(1); dev.new(); plot(2); dev.set(dev.prev()); plot(3)", {"", "", ""}},
      {"closed inside the run", "plot(1); dev.off(); plot(2); plot(3); graphics.off()", {"", "", ""}},
      {"a device with settings only", "dev.new(); par(mar = c(1, 1, 1, 1))", {}},
      {"no plot at all", "x <- 1", {}},
      {"a page that cannot be replayed, and the run goes on",
       "plot(1); e <- new.env(); e$f <- function() rect(0, 0, 1, 1);"
       " recordGraphics(e$f(), list(), globalenv()); rm(e); plot(2)",
       {"'e'", ""}},
  };
  return casos;
}

}  // namespace

TEST_F(Graficos, CadaScriptDaExatamenteSuasPaginasEmCadaModoQueCaptura) {
  for (TModoGraficos modo : {TModoGraficos::JanelasEResultados, TModoGraficos::SomenteResultados}) {
    sessao->DefinirModoGraficos(modo);
    const bool soResultados = modo == TModoGraficos::SomenteResultados;
    for (const TCaso& c : Casos()) {
      const std::string nome = std::string(c.nome) + (soResultados ? " (somente resultados)" : " (janelas)");
      ConectorR->Execute("graphics.off()");
      const std::string pasta = Rodar(c.script);
      ConferirPaginas(nome, pasta, Paginas(pasta, c.paginas.size()), c.paginas, soResultados ? 1344 : 0,
                      soResultados ? 1344 : 0);
    }
  }
}

TEST_F(Graficos, PaginaAbertaNoFimNaoVoltaSemDesenhoNovo) {
  // One device across runs: the page left open is taken at each run's end only if drawn on.
  const std::pair<const char*, size_t> runs[] = {
      {"plot(1)", 1}, {"x <- 2", 0}, {"par(mar = c(2, 2, 2, 2))", 0}, {"abline(h = 1)", 1}, {"plot(2)", 1},
  };
  for (const auto& [script, n] : runs) {
    const std::string pasta = Rodar(script);
    EXPECT_EQ(Paginas(pasta, n).size(), n) << script;
  }
}

TEST_F(Graficos, SomenteResultadosNaoAbreJanelaNemEsgotaOsDispositivos) {
  sessao->DefinirModoGraficos(TModoGraficos::SomenteResultados);
  const std::string lista = tmp_.Caminho() + "dispositivos.txt";
  const std::string pasta = Rodar("plot(1); x11(); plot(2); dev.new(width = 5, height = 4); plot(3); X11(); plot(4);"
                                  " writeLines(names(dev.list()), \"" + LiteralR(lista) + "\")");
  EXPECT_EQ(Ler(lista), "pdf\npdf\npdf\npdf\n");
  const auto& p = Paginas(pasta, 4);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(std::make_pair(p[2].larguraPx, p[2].alturaPx), std::make_pair(960, 768));
  EXPECT_EQ(LinhasDeR("length(dev.list())"), std::vector<std::string>{"0"});
  // More runs than R has devices, each opening one.
  std::vector<std::string> pastas;
  for (int i = 0; i < 66; ++i) pastas.push_back(Rodar("dev.new(); plot(" + std::to_string(i) + ")"));
  for (const auto& p : pastas) EXPECT_EQ(Paginas(p, 1).size(), 1u) << p;
  // Back to the windows: R's own devices again.
  sessao->DefinirModoGraficos(TModoGraficos::JanelasEResultados);
  Rodar("dev.new(); plot(1); writeLines(names(dev.list()), \"" + LiteralR(lista) + "\")");
  EXPECT_EQ(Ler(lista).rfind("X11", 0), 0u) << Ler(lista);
}

TEST_F(Graficos, SomenteJanelasNaoCapturaESemPastaTambemNao) {
  sessao->DefinirModoGraficos(TModoGraficos::SomenteJanelas);
  const std::string pasta = Rodar("plot(1); plot(2)");
  EXPECT_EQ(LinhasDeR("substr(names(dev.list()), 1, 3)"), std::vector<std::string>{"X11"});
  sessao->DefinirModoGraficos(TModoGraficos::JanelasEResultados);
  ConectorR->Execute("graphics.off()");
  const auto semPasta = sessao->Executar("sem pasta", [] { ConectorR->Execute("plot(3); plot(4)"); }, "");
  ASSERT_TRUE(semPasta.has_value());
  EXPECT_TRUE(Paginas(pasta, 0).empty());
  EXPECT_TRUE(fs::is_empty(pasta));
  size_t todos = 0;
  for (const auto& [p, g] : recebidos) todos += g.size();
  EXPECT_EQ(todos, 0u);
}

TEST_F(Graficos, PastaQueNaoSePodeEscreverDaErroPorPaginaERunSegue) {
  const std::string pasta = tmp_.Caminho() + "nao-ha/nem-esta";  // its parent is missing
  const auto fim = sessao->Executar("sem pasta", [] { ConectorR->Execute("plot(1); plot(2)"); }, pasta);
  ASSERT_TRUE(fim.has_value());
  EXPECT_FALSE(fim->erro);
  ConferirPaginas("folder that cannot be made", pasta, Paginas(pasta, 2), {"cannot", "cannot"});
}

TEST_F(Graficos, ComandosSoDoRunNaOrdemComOQueFalhou) {
  std::vector<std::string> comandos;
  QObject::connect(sessao.get(), &TSessaoR::ComandoEnviado, [&](const std::string& c) { comandos.push_back(c); });
  ConectorR->Execute("invisible(0)");  // the program's own, outside a run
  sessao->Executar("run", [] {
    ConectorR->Execute("x <- 1");
    ConectorR->Execute("stop('falhou')");
  });
  ConectorR->Execute("invisible(2)");
  EXPECT_EQ(comandos, (std::vector<std::string>{"x <- 1", "stop('falhou')"}));
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
