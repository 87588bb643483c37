// The window layout in Oru.xml: values stored and read back, a bad file taken as no layout,
// the main window's placement and bar width remembered between runs, a failed write reported.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QToolBox>
#include <QToolButton>

#include <QElapsedTimer>

#include "ArmazenamentoXml.h"
#include "UltimoRecurso.h"
#include "principal_apoio.h"
#include "uFrmPrincipal.h"

using namespace apoio;

TEST(ArmazenamentoXml, ValoresVoltamComoForamGravados) {
  TAmbiente ambiente;
  const std::string arquivo = ambiente.Raiz() + "Oru.xml";
  struct Valor {
    const char* forma;
    const char* chave;
    std::string valor;
  };
  const std::vector<Valor> valores = {
      {"FrmPrincipal", "Left", "-8"},
      {"FrmPrincipal", "MenuLateral.Width", "198"},
      {"FrmPrincipal", "Texto", "a < b && c > \"d\" 'e' é"},
      {"FrmPrincipal", "Vazio", ""},
      {"FrmPrincipal", "Espacos", "  dois  lados  "},
      {"FrmPrincipal", "Linhas", "um\ndois"},
      {"FrmDica", "Width", "692"},
  };
  {
    TArmazenamentoXml escrita(arquivo);
    for (const auto& v : valores) escrita.Escrever(v.forma, v.chave, v.valor);
    escrita.Escrever("FrmPrincipal", "Left", "10");  // replaces, keeps its place
    escrita.Salvar();
  }
  TArmazenamentoXml lida(arquivo);
  lida.Carregar();
  for (const auto& v : valores) {
    SCOPED_TRACE(std::string(v.forma) + "/" + v.chave);
    EXPECT_EQ(lida.Ler(v.forma, v.chave), std::string(v.chave) == "Left" ? "10" : v.valor);
  }
  EXPECT_EQ(lida.LerInteiro("FrmPrincipal", "MenuLateral.Width"), 198);
  EXPECT_EQ(lida.LerInteiro("FrmPrincipal", "Texto"), std::nullopt);
  EXPECT_EQ(lida.Ler("FrmDica", "Left"), std::nullopt);
  EXPECT_EQ(lida.Ler("Outra", "Width"), std::nullopt);

  const std::string xml = LerArquivoSeHouver(arquivo);
  EXPECT_NE(xml.find("<Configuration>"), std::string::npos);
  EXPECT_NE(xml.find("<MenuLateral.Width>198</MenuLateral.Width>"), std::string::npos);
  EXPECT_NE(xml.find("\n    <FrmDica>"), std::string::npos);  // indented
}

TEST(ArmazenamentoXml, PalavrasBooleanas) {
  TArmazenamentoXml a("/nao/usado");
  const std::vector<std::pair<std::string, std::optional<bool>>> casos = {
      {"TRUE", true},   {"yes", true}, {"Y", true},      {"false", false}, {"No", false},
      {" n ", false},   {"1", std::nullopt}, {"", std::nullopt}, {"verdade", std::nullopt}};
  for (const auto& [texto, esperado] : casos) {
    SCOPED_TRACE(texto);
    a.Escrever("F", "B", texto);
    EXPECT_EQ(a.LerBooleano("F", "B"), esperado);
  }
  a.EscreverBooleano("F", "B", true);
  EXPECT_EQ(a.Ler("F", "B"), "TRUE");
  a.EscreverBooleano("F", "B", false);
  EXPECT_EQ(a.Ler("F", "B"), "FALSE");
}

namespace {
const std::vector<std::pair<const char*, std::optional<std::string>>> ArquivosRuins = {
    {"ausente", std::nullopt},
    {"vazio", ""},
    {"lixo", "isto não é XML"},
    {"binario", std::string("\0\xff\xfe<\x01", 5)},
    {"cortado", "<Configuration><FrmPrincipal><Width>700</Width><MenuLateral.Width>3"},
    {"outra raiz", "<Layout><FrmPrincipal><Width>700</Width></FrmPrincipal></Layout>"},
    {"lixo depois", "<Configuration><FrmPrincipal><Width>700</Width></FrmPrincipal></Configuration><x/>"},
    {"valor com elementos", "<Configuration><FrmPrincipal><Width><b>700</b></Width></FrmPrincipal></Configuration>"},
    {"tags trocadas", "<Configuration><FrmPrincipal><Width>700</Height></FrmPrincipal></Configuration>"},
};
}  // namespace

TEST(ArmazenamentoXml, ArquivoAusenteVazioOuCorrompidoNaoTemValores) {
  TAmbiente ambiente;
  const std::string arquivo = ambiente.Raiz() + "Oru.xml";
  for (const auto& [nome, conteudo] : ArquivosRuins) {
    SCOPED_TRACE(nome);
    fs::remove(arquivo);
    if (conteudo) EscreverArquivo(arquivo, *conteudo);
    TArmazenamentoXml a(arquivo);
    a.Escrever("FrmPrincipal", "Width", "1");  // left from before: Carregar starts afresh
    a.Carregar();
    EXPECT_TRUE(a.Vazio());
    EXPECT_EQ(a.Ler("FrmPrincipal", "Width"), std::nullopt);
  }
}

TEST(LayoutDaJanela, ArquivoRuimDaOLayoutPadraoSemMensagem) {
  TAmbiente ambiente;
  TMensagensGravadas mensagens{JanelaVisivel};
  const QRect tela = QGuiApplication::primaryScreen()->availableGeometry();
  for (const auto& [nome, conteudo] : ArquivosRuins) {
    SCOPED_TRACE(nome);
    fs::remove(PastaAplicacao + "Oru.xml");
    if (conteudo) EscreverArquivo(PastaAplicacao + "Oru.xml", *conteudo);
    TFrmPrincipal janela;
    janela.show();
    QApplication::processEvents();
    EXPECT_EQ(janela.size(), QSize(859, 475));
    // Centred; the frame's size is known only once shown.
    EXPECT_LE(std::abs(janela.frameGeometry().center().x() - tela.center().x()), 20);
    EXPECT_LE(std::abs(janela.frameGeometry().center().y() - tela.center().y()), 20);
    EXPECT_EQ(janela.MenuLateral->width(), 198);
  }
  EXPECT_TRUE(mensagens.caixas.empty());
}

TEST(LayoutDaJanela, PosicaoETamanhoDaBarraVoltamNaProximaExecucao) {
  TAmbiente ambiente;
  ambiente.Adicionar({"a.zip", "Testes", "Teste t"});
  {
    TFrmPrincipal janela;
    janela.show();
    janela.move(40, 30);
    janela.resize(700, 400);
    QApplication::processEvents();
    janela.Splitter1->setSizes({250, 450});
    QApplication::processEvents();
    janela.BotaoDoLink(1)->click();  // the panel's own element is written too
    janela.close();
  }
  const std::string xml = LerArquivoSeHouver(PastaAplicacao + "Oru.xml");
  EXPECT_NE(xml.find("<FrmPrincipal>"), std::string::npos);
  EXPECT_NE(xml.find("<FrmDica>"), std::string::npos);
  EXPECT_NE(xml.find("<MenuLateral.Width>250</MenuLateral.Width>"), std::string::npos);

  TFrmPrincipal janela;
  janela.show();
  QApplication::processEvents();
  EXPECT_EQ(janela.pos(), QPoint(40, 30));
  EXPECT_EQ(janela.size(), QSize(700, 400));
  EXPECT_EQ(janela.MenuLateral->width(), 250);
}

TEST(LayoutDaJanela, PosicaoForaDeTodasAsTelasOuLarguraAbsurdaVoltamAoPadrao) {
  TAmbiente ambiente;
  struct Caso {
    const char* nome;
    const char* valores;
    QSize tamanho;
    int barra;
  };
  const Caso casos[] = {
      {"fora da tela", "<Left>30000</Left><Top>30000</Top><Width>700</Width><Height>400</Height>", {859, 475}, 198},
      {"tamanho minúsculo", "<Left>10</Left><Top>10</Top><Width>5</Width><Height>5</Height>", {859, 475}, 198},
      {"barra negativa", "<MenuLateral.Width>-40</MenuLateral.Width>", {859, 475}, 198},
      {"barra maior que a janela", "<MenuLateral.Width>5000</MenuLateral.Width>", {859, 475}, 198},
      {"barra não numérica", "<MenuLateral.Width>larga</MenuLateral.Width>", {859, 475}, 198},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    EscreverArquivo(PastaAplicacao + "Oru.xml",
             std::string("<Configuration><FrmPrincipal>") + c.valores + "</FrmPrincipal></Configuration>");
    TFrmPrincipal janela;
    janela.show();
    QApplication::processEvents();
    EXPECT_EQ(janela.size(), c.tamanho);
    EXPECT_EQ(janela.MenuLateral->width(), c.barra);
  }
}

TEST(LayoutDaJanela, FalhaAoGravarAvisaEAJanelaFechaMesmoAssim) {
  struct Caso {
    const char* nome;
    std::function<void(const std::string& raiz)> preparar;
    std::string executavel;
  };
  const Caso casos[] = {
      {"pasta do programa sumiu", [](const std::string&) {}, "sumiu/ondrix"},
      {"Oru.xml é uma pasta", [](const std::string& raiz) { fs::create_directories(raiz + "Oru.xml/dentro"); },
       "ondrix"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TAmbiente ambiente;
    InicializarPastas(ambiente.Raiz() + c.executavel);
    c.preparar(ambiente.Raiz());
    TMensagensGravadas mensagens{JanelaVisivel};
    {
      TFrmPrincipal janela;
      janela.show();
      janela.close();
      EXPECT_FALSE(janela.isVisible());
    }
    ASSERT_EQ(mensagens.caixas.size(), 1u);
    EXPECT_EQ(mensagens.caixas[0].tipo, TTipoMensagem::Erro);
    EXPECT_NE(mensagens.caixas[0].texto.find("Não foi possível gravar o layout das janelas em \"" + PastaAplicacao +
                                             "Oru.xml\""),
              std::string::npos)
        << mensagens.caixas[0].texto;
  }
}

TEST(LayoutDaJanela, ValoresQueAJanelaNaoUsaSobrevivemAGravacao) {
  TAmbiente ambiente;
  EscreverArquivo(PastaAplicacao + "Oru.xml",
           "<Configuration><FrmPrincipal><Left>10</Left><Top>10</Top><Width>700</Width><Height>400</Height>"
           "<Cor>azul</Cor></FrmPrincipal>"
           "<FrmOutra><Width>300</Width></FrmOutra></Configuration>");
  {
    TFrmPrincipal janela;
    janela.show();
    janela.close();
  }
  TArmazenamentoXml lido(PastaAplicacao + "Oru.xml");
  lido.Carregar();
  EXPECT_EQ(lido.Ler("FrmPrincipal", "Cor"), "azul");
  EXPECT_EQ(lido.LerInteiro("FrmOutra", "Width"), 300);
  EXPECT_EQ(lido.LerInteiro("FrmPrincipal", "Width"), 700);
  EXPECT_EQ(lido.LerInteiro("FrmPrincipal", "MenuLateral.Width"), 198);
}

TEST(LayoutDaJanela, MaximizadaVoltaMaximizadaComAGeometriaNormalIntactaAposVariasExecucoes) {
  TAmbiente ambiente;
  const QPoint posicao(40, 30);
  const QSize tamanho(700, 400);
  {
    TFrmPrincipal janela;
    janela.show();
    janela.move(posicao);
    janela.resize(tamanho);
    QApplication::processEvents();
    janela.showMaximized();
    QApplication::processEvents();
    ASSERT_TRUE(janela.isMaximized());
    janela.close();
  }
  // Each run closes maximised, as the user left it; nothing may drift by the frame's size.
  for (int execucao = 2; execucao <= 4; ++execucao) {
    SCOPED_TRACE(execucao);
    TArmazenamentoXml lido(PastaAplicacao + "Oru.xml");
    lido.Carregar();
    EXPECT_EQ(lido.LerInteiro("FrmPrincipal", "Left"), posicao.x());
    EXPECT_EQ(lido.LerInteiro("FrmPrincipal", "Top"), posicao.y());
    EXPECT_EQ(lido.LerInteiro("FrmPrincipal", "Width"), tamanho.width());
    EXPECT_EQ(lido.LerBooleano("FrmPrincipal", "Maximized"), true);

    TFrmPrincipal janela;
    janela.show();
    QApplication::processEvents();
    EXPECT_TRUE(janela.isMaximized());
    EXPECT_EQ(janela.frameGeometry(), QGuiApplication::primaryScreen()->availableGeometry());
    if (execucao < 4) {
      janela.close();
      continue;
    }
    janela.showNormal();
    QApplication::processEvents();
    EXPECT_EQ(janela.pos(), posicao);
    EXPECT_EQ(janela.size(), tamanho);
  }
}

TEST(LayoutDaJanela, GeometriaDoQtSoValeQuandoConcordaComOsCampos) {
  TAmbiente ambiente;
  // Qt's record of a window maximised over a normal 700 x 400 at (40, 30).
  std::string maximizada;
  {
    QWidget w;
    w.show();
    w.move(40, 30);
    w.resize(700, 400);
    QApplication::processEvents();
    w.showMaximized();
    QApplication::processEvents();
    maximizada = w.saveGeometry().toBase64().toStdString();
  }
  const std::string campos = "<Left>40</Left><Top>30</Top><Width>700</Width><Height>400</Height>";
  struct Caso {
    const char* nome;
    std::string valores;
    bool maximizada;
    QRect normal;  // frame position and size once un-maximised
  };
  const Caso casos[] = {
      {"gravada por este programa", campos + "<Maximized>TRUE</Maximized><Geometry>" + maximizada + "</Geometry>", true,
       {40, 30, 700, 400}},
      {"arquivo antigo, só os campos", campos + "<Maximized>TRUE</Maximized>", true, {40, 30, 700, 400}},
      {"campos reescritos depois por um programa antigo",
       "<Left>100</Left><Top>90</Top><Width>600</Width><Height>350</Height><Maximized>FALSE</Maximized><Geometry>" +
           maximizada + "</Geometry>",
       false, {100, 90, 600, 350}},
      {"geometria que não é base64", campos + "<Maximized>FALSE</Maximized><Geometry>%%%</Geometry>", false,
       {40, 30, 700, 400}},
      {"geometria que não é do Qt", campos + "<Maximized>FALSE</Maximized><Geometry>b2xhIG11bmRv</Geometry>", false,
       {40, 30, 700, 400}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    EscreverArquivo(PastaAplicacao + "Oru.xml", "<Configuration><FrmPrincipal>" + c.valores + "</FrmPrincipal></Configuration>");
    TFrmPrincipal janela;
    janela.show();
    QApplication::processEvents();
    EXPECT_EQ(janela.isMaximized(), c.maximizada);
    janela.showNormal();
    QApplication::processEvents();
    EXPECT_EQ(janela.size(), c.normal.size());
    // Only fields-only files may be off by the frame once: before the window is shown its
    // frame is unknown, so the normal area of a maximised window is a guess.
    if (std::string(c.nome) != "arquivo antigo, só os campos") EXPECT_EQ(janela.pos(), c.normal.topLeft());
  }
}

// The layout prepared for an unexpected end (a plug-in's thread that brings the program down)
// follows the window a moment after it changes, is current when a run starts, and is dropped
// with the window. A file there that is not a layout gets none prepared.
TEST(LayoutDaJanela, LayoutParaUmFimInesperadoAcompanhaAJanela) {
  TAmbiente ambiente;
  ambiente.Adicionar({"a.zip", "Testes", "Teste t"});
  const std::string arquivo = PastaAplicacao + "Oru.xml";
  auto preparado = [&] { return GravacaoFinalPreparada(arquivo).value_or("(nada)"); };
  {
    TFrmPrincipal janela;
    janela.show();
    QApplication::processEvents();
    EXPECT_NE(preparado().find("<Width>859</Width>"), std::string::npos) << preparado();

    janela.resize(700, 500);
    QElapsedTimer relogio;
    relogio.start();
    while (preparado().find("<Width>700</Width>") == std::string::npos && relogio.elapsed() < 5000)
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_NE(preparado().find("<Width>700</Width>"), std::string::npos) << preparado();
    EXPECT_NE(preparado().find("<Height>500</Height>"), std::string::npos) << preparado();

    // A run brings it up to date at once.
    janela.Splitter1->setSizes({250, 450});
    janela.BotaoDoLink(1)->click();
    // (Without R a run does not start at all: the fake one lets it.)
    janela.FabricaConector = FabricaFalsa(std::make_shared<TRegistroServidor>());
    janela.BtnConectar->trigger();
    EXPECT_NO_THROW(janela.ExecutarEntrada(*janela.ProcurarLink(1)));
    EXPECT_NE(preparado().find("<MenuLateral.Width>250</MenuLateral.Width>"), std::string::npos) << preparado();
    janela.close();
  }
  EXPECT_EQ(GravacaoFinalPreparada(arquivo), std::nullopt);

  EscreverArquivo(arquivo, "as notas de alguém\n");
  TFrmPrincipal outra;
  outra.show();
  QApplication::processEvents();
  EXPECT_EQ(GravacaoFinalPreparada(arquivo), std::nullopt);
}
