// The user's own data in the main window, against real R: a table of files made at test time,
// one per format the installed readers take, loading to the expected size and kinds; the data
// view's blocks at the start, middle and end of a million rows; a path with hostile characters;
// a file R cannot read (one error with R's reason, the active set kept); the active set handed
// to a script entry; the controls that follow the active set.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QTableWidget>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>
#include <QDropEvent>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "AbrirDados.h"
#include "Erros.h"
#include "ModeloDados.h"
#include "RCom.h"
#include "SessaoR.h"
#include "VistaDados.h"
#include "principal_apoio.h"
#include "uFrmPrincipal.h"

using namespace apoio;
using T = TColunaDados::TTipo;

namespace {

void Gravar(const std::string& caminho, const std::string& bytes) {
  std::ofstream f(caminho, std::ios::binary);
  f << bytes;
}

// A workbook of two sheets, written as the XML parts an .xlsx is made of.
void GravarXlsx(const std::string& caminho) {
  const std::string ns = "http://schemas.openxmlformats.org/";
  auto celulaTexto = [](const std::string& ref, const std::string& t) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + t + "</t></is></c>";
  };
  auto celula = [](const std::string& ref, const std::string& v) { return "<c r=\"" + ref + "\"><v>" + v + "</v></c>"; };
  auto planilha = [&](const std::string& linhas) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + ns + "spreadsheetml/2006/main\"><sheetData>" +
           linhas + "</sheetData></worksheet>";
  };
  const std::string primeira = planilha("<row r=\"1\">" + celulaTexto("A1", "nada") + "</row>");
  const std::string segunda =
      planilha("<row r=\"1\">" + celulaTexto("A1", "grupo") + celulaTexto("B1", "valor") + "</row>" + "<row r=\"2\">" +
               celulaTexto("A2", "a") + celula("B2", "1.5") + "</row><row r=\"3\">" + celulaTexto("A3", "b") +
               celula("B3", "2") + "</row><row r=\"4\">" + celulaTexto("A4", "c") + "</row>");
  const std::string tipo = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
  EscreverZip(caminho,
              {{"[Content_Types].xml",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"" + ns + "package/2006/content-types\">"
                "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + tipo + "sheet.main+xml\"/>"
                "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" + tipo + "worksheet+xml\"/>"
                "<Override PartName=\"/xl/worksheets/sheet2.xml\" ContentType=\"" + tipo + "worksheet+xml\"/></Types>"},
               {"_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" + ns +
                                   "package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" + ns +
                                   "officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
               {"xl/workbook.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"" + ns +
                                       "spreadsheetml/2006/main\" xmlns:r=\"" + ns +
                                       "officeDocument/2006/relationships\"><sheets><sheet name=\"Capa\" sheetId=\"1\" "
                                       "r:id=\"rId1\"/><sheet name=\"Medidas\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>"},
               {"xl/_rels/workbook.xml.rels",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" + ns + "package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\"" + ns + "officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                "<Relationship Id=\"rId2\" Type=\"" + ns + "officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet2.xml\"/>"
                "</Relationships>"},
               {"xl/worksheets/sheet1.xml", primeira},
               {"xl/worksheets/sheet2.xml", segunda}});
}

struct TColunaEsperada {
  std::string nome;
  T tipo;
  int64_t ausentes;
  std::vector<std::string> niveis;
};

class Dados : public ::testing::Test {
 protected:
  void SetUp() override {
    // What the dialog would load as it opens, after `ajuste`.
    janela->PerguntarCarga = [this](const std::string& caminho) -> std::optional<TPedidoCarga> {
      TFrmAbrirDados dialogo(caminho, janela->Consulta(), janela.get());
      impedimento = dialogo.Impedimento().toStdString();
      if (ajuste) ajuste(dialogo);
      if (!impedimento.empty()) return std::nullopt;
      return dialogo.Pedido();
    };
    janela->PerguntarReinicio = [] { return false; };
    janela->BtnConectar->trigger();
    ASSERT_TRUE(janela->RConectado());
  }
  std::string Pasta() const { return ambiente.Raiz(); }
  void R(const std::string& codigo) { ConectorR->Execute(codigo); }

  TAmbiente ambiente;
  std::unique_ptr<TFrmPrincipal> janela = std::make_unique<TFrmPrincipal>();
  std::function<void(TFrmAbrirDados&)> ajuste;
  std::string impedimento;
};

}  // namespace

TEST_F(Dados, CadaFormatoCarregaComTamanhoETiposEsperados) {
  const std::string p = Pasta();
  // Made in R with the writers R and haven have; the CSVs by hand, as other programs write them.
  Gravar(p + "virgula.csv", "id,altura,grupo,ok\n1,1.75,a,TRUE\n2,1.62,b,FALSE\n3,,a,NA\n");
  Gravar(p + "brasil.csv", "cidade;temperatura;chuva\nS\xE3o Paulo;23,5;10\nBel\xE9m;31,2;NA\nS\xE3o Paulo;19,8;0\n");
  Gravar(p + "tabela.tsv", "x\ty\n1.5\tp\n2.5\tq\n");
  R("saveRDS(data.frame(quando = as.Date(c('2024-01-02', NA)), nome = c('Ana', 'Rui'), n = 1:2, "
    "ok = c(TRUE, FALSE), stringsAsFactors = FALSE), '" + p + "tipos.rds')");
  R("local({ medidas <- data.frame(v = c(1, 2, 3)); outro <- 1:3; extra <- data.frame(w = 'a'); "
    "save(outro, medidas, extra, file = '" + p + "varios.RData') })");
  GravarXlsx(p + "planilha.xlsx");
  R("haven::write_sav(data.frame(g = haven::labelled(c(1, 2, 1), c(baixo = 1, alto = 2)), x = c(1.5, NA, 3)), '" + p +
    "spss.sav')");
  R("haven::write_dta(data.frame(x = c(1.5, 2), s = c('a', 'b')), '" + p + "stata.dta')");
  R("suppressWarnings(haven::write_sas(data.frame(x = c(1.5, NA, 2), s = c('a', 'b', 'c')), '" + p + "sas.sas7bdat'))");
  R("haven::write_xpt(data.frame(X = c(3, 4)), '" + p + "transporte.xpt')");

  struct Caso {
    std::string arquivo;
    std::function<void(TFrmAbrirDados&)> ajuste;
    std::string nome;
    int64_t linhas;
    std::vector<TColunaEsperada> colunas;
  };
  const std::vector<Caso> casos = {
      {"virgula.csv", nullptr, "virgula", 3,
       {{"id", T::Inteiro, 0, {}}, {"altura", T::Numero, 1, {}}, {"grupo", T::Fator, 0, {"a", "b"}}, {"ok", T::Logico, 1, {}}}},
      // ';' and decimal comma in Latin-1, loaded with no change in the dialog.
      {"brasil.csv", nullptr, "brasil", 3,
       {{"cidade", T::Fator, 0, {"Bel\xC3\xA9m", "S\xC3\xA3o Paulo"}}, {"temperatura", T::Numero, 0, {}}, {"chuva", T::Inteiro, 1, {}}}},
      {"tabela.tsv", nullptr, "tabela", 2, {{"x", T::Numero, 0, {}}, {"y", T::Fator, 0, {"p", "q"}}}},
      {"tipos.rds", nullptr, "tipos", 2,
       {{"quando", T::Data, 1, {}}, {"nome", T::Texto, 0, {}}, {"n", T::Inteiro, 0, {}}, {"ok", T::Logico, 0, {}}}},
      // Of the two data frames, the one chosen; the name follows it.
      {"varios.RData", [](TFrmAbrirDados& d) { d.CmbObjeto->setCurrentIndex(d.CmbObjeto->findText("medidas")); },
       "medidas", 3, {{"v", T::Numero, 0, {}}}},
      {"planilha.xlsx", [](TFrmAbrirDados& d) { d.CmbPlanilha->setCurrentIndex(d.CmbPlanilha->findText("Medidas")); },
       "planilha", 3, {{"grupo", T::Texto, 0, {}}, {"valor", T::Numero, 1, {}}}},
      {"spss.sav", nullptr, "spss", 3, {{"g", T::Fator, 0, {"baixo", "alto"}}, {"x", T::Numero, 1, {}}}},
      {"stata.dta", nullptr, "stata", 2, {{"x", T::Numero, 0, {}}, {"s", T::Texto, 0, {}}}},
      {"sas.sas7bdat", nullptr, "sas", 3, {{"x", T::Numero, 1, {}}, {"s", T::Texto, 0, {}}}},
      {"transporte.xpt", nullptr, "transporte", 2, {{"X", T::Numero, 0, {}}}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.arquivo);
    ajuste = caso.ajuste;
    janela->AbrirDados(p + caso.arquivo);
    ASSERT_EQ(impedimento, "");
    EXPECT_EQ(janela->Dados->Nome(), caso.nome);
    EXPECT_EQ(janela->Dados->Linhas(), caso.linhas);
    const auto& colunas = janela->Dados->Colunas();
    ASSERT_EQ(colunas.size(), caso.colunas.size());
    for (size_t i = 0; i < colunas.size(); ++i) {
      SCOPED_TRACE(caso.colunas[i].nome);
      EXPECT_EQ(colunas[i].nome, caso.colunas[i].nome);
      EXPECT_EQ(NomeTipo(colunas[i].tipo), NomeTipo(caso.colunas[i].tipo));
      EXPECT_EQ(colunas[i].ausentes, caso.colunas[i].ausentes);
      EXPECT_EQ(colunas[i].niveis, caso.colunas[i].niveis);
    }
  }
  // Every one is open; the combo box lists them with the last active.
  EXPECT_EQ(janela->Dados->Conjuntos().size(), casos.size());
  EXPECT_EQ(janela->CmbDados->count(), static_cast<int>(casos.size()));
  EXPECT_EQ(janela->CmbDados->currentText(), QStringLiteral("transporte"));
  EXPECT_EQ(janela->PainelDados->text(), QStringLiteral("Dados: transporte (2 linhas × 1 coluna)"));
  EXPECT_TRUE(janela->DockDados->isVisibleTo(janela.get()));
}

TEST_F(Dados, LeitorAusenteDizQualPacoteFalta) {
  // A reader asked under a name no R has stands for one that is not installed.
  const std::string arquivo = Pasta() + "planilha.ods";
  Gravar(arquivo, "nada");
  std::string instalado;
  try {
    const auto r = janela->Consulta()(CodigoPacoteInstalado("readODS"));
    instalado = r.empty() || !r[0] ? "" : *r[0];
  } catch (const std::exception&) {
  }
  if (instalado == "TRUE") GTEST_SKIP() << "readODS está instalado";
  janela->AbrirDados(arquivo);
  EXPECT_NE(impedimento.find("é preciso o pacote R readODS"), std::string::npos) << impedimento;
  EXPECT_EQ(janela->Dados->Nome(), "");
}

TEST_F(Dados, CaminhoHostilChegaAoRComoDado) {
  const std::string pasta = Pasta() + "a\"b\\c$d`e'f\n\xC3\xA7\xC3\xA3o/";
  std::filesystem::create_directories(pasta);
  const std::string arquivo = pasta + "x$(touch pwned);'\".csv";
  Gravar(arquivo, "v\n1\n2\n");
  janela->AbrirDados(arquivo);
  EXPECT_EQ(janela->Dados->Linhas(), 2);
  EXPECT_EQ(janela->Dados->Nome(), "x..touch.pwned....");
  EXPECT_FALSE(std::filesystem::exists(Pasta() + "pwned"));
  EXPECT_FALSE(std::filesystem::exists(PastaTemp + "pwned"));
}

TEST_F(Dados, ArquivoQueORNaoLeDaUmErroComOMotivoEMantemOAtivo) {
  Gravar(Pasta() + "bom.csv", "v\n1\n");
  janela->AbrirDados(Pasta() + "bom.csv");
  ASSERT_EQ(janela->Dados->Nome(), "bom");
  struct Caso {
    std::string arquivo, bytes, motivo;
  };
  for (const Caso& caso : {Caso{"estragado.rds", "isto não é um rds", "unknown input format"},
                           Caso{"estragado.xlsx", "PK\x03\x04 quebrado", ""},
                           Caso{"estragado.sav", "nada de spss", ""}}) {
    SCOPED_TRACE(caso.arquivo);
    Gravar(Pasta() + caso.arquivo, caso.bytes);
    const std::string erro = MensagemDoErro([&] { janela->AbrirDados(Pasta() + caso.arquivo); });
    EXPECT_TRUE(erro.starts_with("O R não conseguiu abrir " + caso.arquivo + ":\n")) << erro;
    EXPECT_NE(erro.find(caso.motivo), std::string::npos) << erro;
    EXPECT_EQ(janela->Dados->Nome(), "bom");
    EXPECT_EQ(janela->Dados->Conjuntos().size(), 1u);
  }
}

TEST_F(Dados, UmaCargaLongaEhUmaExecucaoQueSePodeInterromper) {
  Gravar(Pasta() + "bom.csv", "v\n1\n");
  janela->AbrirDados(Pasta() + "bom.csv");
  R("local({ n <- 4e5; writeLines(c('a,b,c,d,e,f', paste(seq_len(n), n, 1.5, 'x', 2.5, 'y', sep = ',')), '" + Pasta() +
    "grande.csv') })");
  std::vector<std::string> execucoes;
  QObject::connect(&janela->Sessao(), &TSessaoR::ExecucaoIniciada, [&](const std::string& n) { execucoes.push_back(n); });
  bool interrompeu = false;
  QObject::connect(&janela->Sessao(), &TSessaoR::Aguardando, [&](qint64 ms) {
    if (ms > 200 && !interrompeu) {
      interrompeu = true;
      janela->Sessao().Interromper();
    }
  });
  EXPECT_EQ(MensagemDoErro([&] { janela->AbrirDados(Pasta() + "grande.csv"); }), "");  // the user stopped it: no box
  EXPECT_TRUE(interrompeu);
  EXPECT_EQ(execucoes, std::vector<std::string>{"Abrir dados: grande.csv"});
  EXPECT_EQ(janela->Dados->Nome(), "bom");
  EXPECT_EQ(janela->Consulta()("as.character(exists('grande'))").at(0), "FALSE");
}

TEST_F(Dados, BlocosDoInicioMeioEFimDeUmMilhaoDeLinhas) {
  R("grande <- data.frame(i = seq_len(1e6), f = factor(rep_len(c('x', 'y'), 1e6)), v = ifelse(seq_len(1e6) %% 3 == 0, NA, 0.5))");
  auto d = TDadosAtivos::LerDescricao("grande", janela->Consulta()(TDadosAtivos::CodigoDescrever("grande")));
  ASSERT_TRUE(d);
  janela->Dados->Registrar(*d);
  TModeloDados& m = *janela->VistaDados()->Modelo;
  ASSERT_EQ(m.rowCount(), 1000000);
  ASSERT_EQ(m.columnCount(), 3);
  const int linhas[] = {0, 499999, 999999};
  for (int l : linhas) m.data(m.index(l, 0));
  m.LerPendentes();
  ASSERT_EQ(m.Erro(), "");
  for (int l : linhas) {
    SCOPED_TRACE(l);
    EXPECT_EQ(m.data(m.index(l, 0)).toString(), QString::number(l + 1));
    EXPECT_EQ(m.data(m.index(l, 1)).toString(), l % 2 ? QStringLiteral("y") : QStringLiteral("x"));
    const bool ausente = (l + 1) % 3 == 0;
    EXPECT_EQ(m.data(m.index(l, 2), TModeloDados::PapelAusente).toBool(), ausente);
    EXPECT_EQ(m.data(m.index(l, 2)).toString(), ausente ? QStringLiteral("NA") : QStringLiteral("0.5"));
  }
  EXPECT_EQ(m.PaginasGuardadas(), 3u);
  EXPECT_EQ(janela->VistaDados()->Variaveis->topLevelItemCount(), 3);
  EXPECT_EQ(janela->VistaDados()->Variaveis->topLevelItem(2)->text(2), QStringLiteral("333.333"));
  EXPECT_TRUE(janela->VistaDados()->Resumo(0).contains(QStringLiteral("Median")));
}

TEST_F(Dados, DuranteUmaExecucaoATabelaRolaSemPerguntarAoR) {
  // While R runs the window stays free: the rows already read show and scroll; rows not read
  // yet wait for the end (the view never asks R meanwhile, so no error either) and come after it.
  R("grande <- data.frame(i = seq_len(1e5))");
  auto d = TDadosAtivos::LerDescricao("grande", janela->Consulta()(TDadosAtivos::CodigoDescrever("grande")));
  ASSERT_TRUE(d);
  janela->Dados->Registrar(*d);
  janela->show();
  janela->DockDados->show();
  TModeloDados& m = *janela->VistaDados()->Modelo;
  m.data(m.index(0, 0));
  m.LerPendentes();
  ASSERT_EQ(m.data(m.index(0, 0)).toString(), QStringLiteral("1"));
  const size_t paginas = m.PaginasGuardadas();
  QString primeira, longe;
  std::string erro = "(não visto)";
  size_t paginasDurante = 0;
  bool livreDurante = true;
  QTimer::singleShot(300, [&] {
    livreDurante = janela->RLivre();
    janela->VistaDados()->Tabela->scrollTo(m.index(50000, 0));
    m.data(m.index(50000, 0));  // as painting the row asks
    m.LerPendentes();
    longe = m.data(m.index(50000, 0)).toString();
    primeira = m.data(m.index(0, 0)).toString();
    erro = m.Erro();
    paginasDurante = m.PaginasGuardadas();
  });
  const auto fim = janela->Sessao().Executar("Dorme", [] { ConectorR->Execute("Sys.sleep(1)"); });
  ASSERT_TRUE(fim.has_value());
  EXPECT_FALSE(livreDurante);
  EXPECT_EQ(primeira, QStringLiteral("1"));
  EXPECT_NE(longe, QStringLiteral("50001"));
  EXPECT_EQ(erro, "");
  EXPECT_EQ(paginasDurante, paginas);
  TModeloDados& depois = *janela->VistaDados()->Modelo;
  depois.data(depois.index(50000, 0));
  depois.LerPendentes();
  EXPECT_EQ(depois.data(depois.index(50000, 0)).toString(), QStringLiteral("50001"));
  EXPECT_EQ(depois.Erro(), "");
}

TEST_F(Dados, UmScriptRecebeOConjuntoAtivoEUmaMudancaNoRAparece) {
  ambiente.Adicionar({"a.zip", "Testes", "Mostra",
                      "writeLines(if (is.null(dados_ativos)) 'nenhum' else paste(nome_dados_ativos, nrow(dados_ativos)), "
                      "file.path('" + Pasta() + "', 'visto.txt'))\n"
                      "if (!is.null(dados_ativos)) assign(nome_dados_ativos, dados_ativos[1, , drop = FALSE], envir = globalenv())\n"});
  janela = std::make_unique<TFrmPrincipal>();
  SetUp();
  const TLink* link = janela->ProcurarLink(1);
  ASSERT_NE(link, nullptr);
  janela->ExecutarEntrada(*link);
  EXPECT_EQ(LerArquivo(Pasta() + "visto.txt"), "nenhum\n");

  Gravar(Pasta() + "tres.csv", "v\n1\n2\n3\n");
  janela->AbrirDados(Pasta() + "tres.csv");
  janela->ExecutarEntrada(*link);
  EXPECT_EQ(LerArquivo(Pasta() + "visto.txt"), "tres 3\n");
  // The script cut the set to one row in R: the window sees it after the run.
  EXPECT_EQ(janela->Dados->Linhas(), 1);
  // A change of values alone shows too: the blocks shown before are read again.
  TModeloDados& m = *janela->VistaDados()->Modelo;
  m.data(m.index(0, 0));
  m.LerPendentes();
  EXPECT_EQ(m.data(m.index(0, 0)).toString(), QStringLiteral("1"));
  janela->Sessao().Executar("muda", [&] { R("tres$v[1] <- 42L"); });
  EXPECT_TRUE(m.data(m.index(0, 0), TModeloDados::PapelPendente).toBool());
  m.LerPendentes();
  EXPECT_EQ(m.data(m.index(0, 0)).toString(), QStringLiteral("42"));
  EXPECT_EQ(janela->PainelDados->text(), QStringLiteral("Dados: tres (1 linha × 1 coluna)"));
}

TEST_F(Dados, ArquivoSoltoNaJanelaOuNoPainelAbre) {
  Gravar(Pasta() + "solto.csv", "v\n1\n2\n");
  Gravar(Pasta() + "outro.pdf", "%PDF");
  std::vector<std::string> pedidos;
  janela->PerguntarCarga = [&](const std::string& caminho) -> std::optional<TPedidoCarga> {
    pedidos.push_back(caminho);
    return std::nullopt;
  };
  janela->show();
  auto soltar = [&](QWidget* alvo, const std::string& arquivo) {
    QMimeData dados;
    dados.setUrls({QUrl::fromLocalFile(QString::fromStdString(Pasta() + arquivo))});
    QDragEnterEvent entrada(QPoint(5, 5), Qt::CopyAction, &dados, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(alvo, &entrada);
    QDropEvent solta(QPointF(5, 5), Qt::CopyAction, &dados, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(alvo, &solta);
    QApplication::processEvents();
    return entrada.isAccepted();
  };
  // On the window, and on a panel inside it (the documentation's place): the dialog is asked.
  EXPECT_TRUE(soltar(janela.get(), "solto.csv"));
  EXPECT_TRUE(soltar(janela->Panel_Vazio, "solto.csv"));
  EXPECT_EQ(pedidos, (std::vector<std::string>{Pasta() + "solto.csv", Pasta() + "solto.csv"}));
  // Not a data file: refused, nothing asked.
  EXPECT_FALSE(soltar(janela.get(), "outro.pdf"));
  EXPECT_EQ(pedidos.size(), 2u);
}

TEST_F(Dados, MenuEBarraDeFerramentas) {
  QStringList menus;
  for (QAction* a : janela->mm1->actions()) menus << a->text().remove('&');
  EXPECT_EQ(menus.indexOf(QStringLiteral("Dados")), menus.indexOf(QStringLiteral("R")) + 1);
  EXPECT_EQ(menus.indexOf(QStringLiteral("Exibir")), menus.indexOf(QStringLiteral("Dados")) + 1);
  EXPECT_TRUE(janela->ToolBar1->actions().contains(janela->AbrirDados1));
  EXPECT_EQ(janela->AbrirDados1->text(), QStringLiteral("Abrir dados…"));
  EXPECT_FALSE(janela->CmbDados->isEnabled());
  EXPECT_EQ(janela->PainelDados->text(), QStringLiteral("Nenhum conjunto de dados"));

  // Two open: the combo box makes the other active.
  R("a <- data.frame(x = 1:2); b <- data.frame(y = 1:5, z = 0)");
  for (const char* n : {"a", "b"})
    janela->Dados->Registrar(*TDadosAtivos::LerDescricao(n, janela->Consulta()(TDadosAtivos::CodigoDescrever(n))));
  janela->CmbDados->setCurrentIndex(0);
  emit janela->CmbDados->activated(0);
  EXPECT_EQ(janela->Dados->Nome(), "a");
  EXPECT_EQ(janela->PainelDados->text(), QStringLiteral("Dados: a (2 linhas × 1 coluna)"));

  // Disconnecting takes the sets with R.
  janela->BtnDesconectar->trigger();
  EXPECT_EQ(janela->Dados->Nome(), "");
  EXPECT_EQ(janela->CmbDados->count(), 0);
}

// The dialog shows only the controls a kind of file uses: one left out of every layout would
// be drawn in the dialog's corner, over the file's name.
TEST(DialogoAbrirDados, SoOsControlesDoTipoDeArquivoAparecem) {
  namespace fs = std::filesystem;
  const fs::path pasta = fs::temp_directory_path() / ("ondrix-dialogo-" + std::to_string(::getpid()));
  fs::create_directories(pasta);
  Gravar((pasta / "medidas.csv").string(), "grupo;peso\nA;70,5\nB;80,2\n");
  Gravar((pasta / "planilha.xlsx").string(), "");
  Gravar((pasta / "varios.RData").string(), "");
  struct TCaso {
    const char* arquivo;
    bool texto, planilha, objeto;
  };
  for (const TCaso& c : {TCaso{"medidas.csv", true, false, false}, TCaso{"planilha.xlsx", false, true, false},
                         TCaso{"varios.RData", false, false, true}}) {
    SCOPED_TRACE(c.arquivo);
    TFrmAbrirDados d((pasta / c.arquivo).string(), TConsultaR{});
    for (QWidget* w : std::initializer_list<QWidget*>{d.CmbSeparador, d.CmbDecimal, d.CmbCodificacao, d.ChkCabecalho,
                                                      d.TblPrevia})
      EXPECT_EQ(w->isVisibleTo(&d), c.texto) << w->objectName().toStdString();
    EXPECT_EQ(d.CmbPlanilha->isVisibleTo(&d), c.planilha);
    EXPECT_EQ(d.CmbObjeto->isVisibleTo(&d), c.objeto);
  }
  fs::remove_all(pasta);
}
