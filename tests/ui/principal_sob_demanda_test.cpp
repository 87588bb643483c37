// The data view and the results panel are made on first need: a window that never shows them
// has neither, and whatever shows them first finds them as if they had been there from the start.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QScopeGuard>
#include <filesystem>
#include <functional>
#include <memory>

#include "ArmazemResultados.h"
#include "Arquivos.h"
#include "BlocoResultado.h"
#include "DadosAtivos.h"
#include "SessaoR.h"
#include "TextoQt.h"
#include "VistaDados.h"
#include "VistaResultados.h"
#include "execucao_apoio.h"
#include "principal_apoio.h"
#include "uFrmPrincipal.h"

using namespace apoio;

namespace {
bool DadosFeitos(const TFrmPrincipal& j) { return j.findChild<TVistaDados*>() != nullptr; }
bool ResultadosFeitos(const TFrmPrincipal& j) { return j.findChild<TVistaResultados*>() != nullptr; }

TConjuntoDados Conjunto() {
  TConjuntoDados c;
  c.nome = "notas";
  c.linhas = 3;
  for (const char* nome : {"aluno", "nota"}) {
    TColunaDados coluna;
    coluna.nome = nome;
    c.colunas.push_back(coluna);
  }
  return c;
}

int Iniciar(TArmazemResultados& a, const char* nome) {
  return a.IniciarRun({QString::fromUtf8(nome), QStringLiteral("a.zip"), {}, {}});
}
}  // namespace

class SobDemanda : public ::testing::Test {
 protected:
  void SetUp() override { ambiente.Adicionar({"a.zip", "Testes", "Teste t"}); }
  TAmbiente ambiente;
};

TEST_F(SobDemanda, JanelaQueNaoMostraNaoFazEGravaOMesmoLayout) {
  EscreverArquivo(PastaAplicacao + "Oru.xml",
                  "<Configuration><FrmPrincipal><SaidaR.Altura>150</SaidaR.Altura></FrmPrincipal></Configuration>");
  TFrmPrincipal janela;
  janela.Dados->Registrar(Conjunto());
  janela.show();
  QApplication::processEvents();
  // A run that prints nothing, R becoming free, Limpar: none of them needs either.
  Iniciar(janela.Armazem(), "Teste t");
  janela.Armazem().TerminarRun({});
  emit janela.Sessao().OcupadaMudou(false);
  janela.LimparResultados1->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(DadosFeitos(janela));
  EXPECT_FALSE(ResultadosFeitos(janela));
  EXPECT_TRUE(janela.BtnSaida->isEnabled());
  EXPECT_FALSE(janela.BtnSaida->isChecked());
  janela.close();
  // The remembered height is written back as it was read.
  EXPECT_NE(LerArquivoSeHouver(PastaAplicacao + "Oru.xml").find("<SaidaR.Altura>150</SaidaR.Altura>"), std::string::npos);
}

TEST_F(SobDemanda, ODockDeDadosFazAVistaAoAparecerPorQualquerCaminho) {
  struct Caso {
    const char* nome;
    bool janelaVisivel;
    std::function<void(TFrmPrincipal&)> mostrar;
  };
  const Caso casos[] = {
      {"Ver os dados", true, [](TFrmPrincipal& j) { j.VerDados1->trigger(); }},
      {"menu das barras e painéis", true, [](TFrmPrincipal& j) { j.DockDados->toggleViewAction()->trigger(); }},
      {"o dock mostrado antes da janela", false, [](TFrmPrincipal& j) { j.DockDados->show(); }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    TFrmPrincipal janela;
    janela.Dados->Registrar(Conjunto());  // before the view exists: it reads the set when made
    if (caso.janelaVisivel) {
      janela.show();
      QApplication::processEvents();
    }
    ASSERT_FALSE(DadosFeitos(janela));
    caso.mostrar(janela);
    EXPECT_TRUE(DadosFeitos(janela));
    if (!caso.janelaVisivel) janela.show();
    QApplication::processEvents();
    TVistaDados* vista = janela.findChild<TVistaDados*>();
    ASSERT_NE(vista, nullptr);
    EXPECT_EQ(janela.VistaDados(), vista);
    EXPECT_EQ(janela.DockDados->widget(), vista);
    EXPECT_TRUE(vista->isVisible());
    EXPECT_GT(vista->height(), 0);
    EXPECT_TRUE(janela.VerDados1->isChecked());
    EXPECT_EQ(vista->LblTitulo->text(), QStringLiteral("notas: 3 linhas × 2 colunas"));
    EXPECT_EQ(vista->Variaveis->topLevelItemCount(), 2);
    EXPECT_EQ(vista->Modelo->rowCount(), 3);
    // Hidden and shown again: the same view, following the active set.
    janela.VerDados1->trigger();
    EXPECT_TRUE(janela.DockDados->isHidden());
    TConjuntoDados outro = Conjunto();
    outro.nome = "outro";
    outro.linhas = 1;
    janela.Dados->Registrar(outro);
    janela.VerDados1->trigger();
    EXPECT_EQ(janela.findChildren<TVistaDados*>().size(), 1u);
    EXPECT_EQ(vista->LblTitulo->text(), QStringLiteral("outro: 1 linha × 2 colunas"));
  }
}

// Made by what shows it (output or plots arriving, the tool-bar button) or by a caller asking,
// the panel holds what one made with the window would: the previous session's last blocks and
// the "older ones" button counted from there, what arrived before it existed once, and the
// remembered height.
TEST_F(SobDemanda, OPainelDeResultadosFeitoTardeEhOQueTeriaSidoDesdeOInicio) {
  const int anteriores = TVistaResultados::Lote + 2;
  {
    TFrmPrincipal janela;
    for (int i = 0; i < anteriores; ++i) {
      Iniciar(janela.Armazem(), ("Anterior " + std::to_string(i)).c_str());
      janela.Armazem().AcrescentarSaida(TCanalResultado::Saida, QStringLiteral("saída %1\n").arg(i));
      janela.Armazem().TerminarRun({});
    }
    janela.show();
    QApplication::processEvents();
    const int total = janela.Splitter2->height();
    janela.Splitter2->setSizes({total - 150, 150});
    QApplication::processEvents();
    ASSERT_EQ(janela.Resultados()->height(), 150);
    janela.close();
  }
  struct Caso {
    const char* nome;
    bool novaExecucao;  // the panel is made during a run of this session
    bool mostra;
    std::function<void(TFrmPrincipal&)> fazer;
  };
  const Caso casos[] = {
      {"saída", true, true, [](TFrmPrincipal& j) { emit j.Sessao().SaidaChegou(TCanalSaida::Saida, "nova\n"); }},
      {"gráfico", true, true,
       [](TFrmPrincipal& j) {
         TGraficoRun g;
         g.numero = 1;
         g.erro = QStringLiteral("sem imagem");
         j.Armazem().AcrescentarGrafico(j.Armazem().Run(j.Armazem().RunEmCurso()).pastaGraficos, g);
       }},
      {"tabela", true, true,
       [](TFrmPrincipal& j) {
         TEstruturado e;
         e.tipo = TTipoEstruturado::Titulo;
         e.texto = QStringLiteral("Um título");
         j.Armazem().AcrescentarEstruturado(e);
       }},
      {"botão Resultados", false, true, [](TFrmPrincipal& j) { j.BtnSaida->trigger(); }},
      {"pedido", true, false, [](TFrmPrincipal& j) { j.Resultados(); }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    auto dono = std::make_unique<TFrmPrincipal>();
    TFrmPrincipal& janela = *dono;
    // Each case's own session goes with it, so the next one finds the same previous session.
    const std::string sessao = DeQString(janela.Armazem().Raiz() + janela.Armazem().SessaoAtual());
    const auto apagar = qScopeGuard([&] {
      dono.reset();
      std::filesystem::remove_all(sessao);
    });
    janela.show();
    QApplication::processEvents();
    if (caso.novaExecucao) {
      janela.Armazem().ReservarRun();
      Iniciar(janela.Armazem(), "Nova");
    }
    // Files that are none show nothing.
    janela.Armazem().DefinirArquivos({});
    QApplication::processEvents();
    ASSERT_FALSE(ResultadosFeitos(janela));
    caso.fazer(janela);
    QApplication::processEvents();
    TVistaResultados* vista = janela.findChild<TVistaResultados*>();
    ASSERT_NE(vista, nullptr);
    EXPECT_EQ(janela.Resultados(), vista);
    EXPECT_EQ(vista->parentWidget(), janela.Splitter2);
    EXPECT_EQ(janela.Splitter2->indexOf(janela.Panel_Vazio), 0);
    EXPECT_EQ(janela.Splitter2->indexOf(vista), 1);
    EXPECT_EQ(vista->isVisible(), caso.mostra);
    EXPECT_EQ(janela.BtnSaida->isChecked(), caso.mostra);
    if (caso.mostra) EXPECT_EQ(vista->height(), 150);
    EXPECT_EQ(vista->BtnExportar->defaultAction(), janela.ExportarResultados1);

    const int novos = caso.novaExecucao ? 1 : 0;
    EXPECT_EQ(vista->Blocos(), TVistaResultados::Lote + novos);
    EXPECT_EQ(vista->Primeiro(), anteriores - TVistaResultados::Lote);
    EXPECT_EQ(vista->BtnAnteriores->text(), QStringLiteral("Mostrar execuções anteriores (2 mais)"));
    EXPECT_EQ(vista->Bloco(anteriores - 1)->Titulo()->text(), QStringLiteral("Anterior %1").arg(anteriores - 1));
    if (caso.novaExecucao) {
      TBlocoResultado* ultimo = vista->Ultimo();
      ASSERT_NE(ultimo, nullptr);
      EXPECT_EQ(ultimo->Titulo()->text(), "Nova");
      // After it is made the panel follows the store itself; what came before shows once.
      janela.Armazem().AcrescentarSaida(TCanalResultado::Saida, QStringLiteral("depois\n"));
      vista->Descarregar();
      EXPECT_EQ(ultimo->Saidas().back()->Texto(), caso.nome == std::string("saída") ? "nova\ndepois\n" : "depois\n");
    }
    // Its own Ocultar still unchecks the button, and the next output brings it back.
    vista->show();
    vista->BtnOcultar->click();
    EXPECT_FALSE(janela.BtnSaida->isChecked());
    emit janela.Sessao().SaidaChegou(TCanalSaida::Saida, "de novo\n");
    EXPECT_TRUE(vista->isVisible());
    EXPECT_EQ(janela.findChildren<TVistaResultados*>().size(), 1u);
  }
}

// Made by the run's first output, the panel takes the run's progress into its block as one made
// at start would have when the run began.
TEST_F(SobDemanda, OPainelFeitoDuranteUmaExecucaoTemOProgressoNoBloco) {
  auto registro = std::make_shared<TRegistroServidor>();
  TFrmPrincipal janela;
  janela.FabricaConector = [registro] { return std::make_unique<TRConnector>(std::make_unique<TServidorLento>(registro, 800)); };
  janela.show();
  janela.BtnConectar->trigger();
  janela.BotaoDoLink(1)->click();
  QApplication::processEvents();
  ASSERT_FALSE(ResultadosFeitos(janela));
  bool feito = false, comProgresso = false;
  QTimer::singleShot(300, [&] {
    feito = ResultadosFeitos(janela);
    TBlocoResultado* bloco = feito ? janela.Resultados()->Ultimo() : nullptr;
    comProgresso = bloco && bloco->Titulo()->text() == "Teste t" && bloco->Progresso();
  });
  janela.ExecutarEntrada(*janela.ProcurarLink(1));
  EXPECT_TRUE(feito);
  EXPECT_TRUE(comProgresso);
  EXPECT_TRUE(janela.Resultados()->isVisible());
  EXPECT_EQ(janela.Resultados()->Ultimo()->Progresso(), nullptr);  // gone with the run
}
