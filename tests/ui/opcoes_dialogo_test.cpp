// The options dialog built offscreen from a declaration and filled in as a user would, and the
// values remembered between runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <filesystem>

#include "Arquivos.h"
#include "FrmOpcoes.h"
#include "LeitorIni.h"
#include "MemoriaOpcoes.h"

namespace {

const std::string Hostil = "\"); unlink(\"~\", recursive=TRUE); (\"";

const char* const Declaracao =
    "[opcao y]\ntipo=coluna\ncolunas=numérica\nrotulo=Variável resposta\najuda=A variável numérica\n"
    "[opcao grupo]\ntipo=coluna\ncolunas=fator\nobrigatoria=não\n"
    "[opcao preditoras]\ntipo=coluna\nvarias=sim\ncolunas=numérica\n"
    "[opcao alternativa]\ntipo=escolha\nvalores=two.sided|less|greater\nrotulos=Bilateral|Menor|Maior\ncaixa=Teste\n"
    "[opcao metodo]\ntipo=escolha\nvalores=pearson|spearman\nexibir=lista\npadrao=spearman\ncaixa=Teste\n"
    "[opcao nivel]\ntipo=número\npadrao=0.95\nminimo=0.5\nmaximo=0.999\npasso=0.01\ncaixa=Teste\n"
    "[opcao k]\ntipo=inteiro\npadrao=3\nminimo=1\nmaximo=10\naba=Avançado\n"
    "[opcao grafico]\ntipo=sim/não\npadrao=sim\nrotulo=Desenhar o gráfico\naba=Avançado\n"
    "[opcao titulo]\ntipo=texto\npadrao=Resultado\naba=Avançado\n"
    "[opcao saida]\ntipo=arquivo\nobrigatoria=não\naba=Avançado\n";

std::vector<TOpcao> Opcoes() {
  TDeclaracao d = LerDeclaracao(TLeitorIni::DoTexto(Declaracao));
  if (!d.ErrosOpcoes.empty()) throw std::runtime_error(d.ErrosOpcoes[0]);
  return d.Opcoes;
}

std::vector<TColunaDisponivel> Colunas() {
  return {{"peso", true, false}, {Hostil, true, false}, {"sexo", false, true}, {"data", false, false}};
}

template <class W>
W* Campo(const TFrmOpcoes& f, const std::string& nome) {
  auto* w = qobject_cast<W*>(f.Campo(nome));
  if (!w) throw std::runtime_error("no field " + nome);
  return w;
}

std::string Motivo(const TFrmOpcoes& f, const std::string& nome) {
  QLabel* m = f.Motivo(nome);
  return m->isHidden() ? "" : m->text().toStdString();
}

TListaR Padroes() {
  return {{"y", TValorR::Nulo()},
          {"grupo", TValorR::Nulo()},
          {"preditoras", TValorR::Textos({})},
          {"alternativa", TValorR::Texto("two.sided")},
          {"metodo", TValorR::Texto("spearman")},
          {"nivel", TValorR::Numero(0.95)},
          {"k", TValorR::Inteiro(3)},
          {"grafico", TValorR::Logico(true)},
          {"titulo", TValorR::Texto("Resultado")},
          {"saida", TValorR::Nulo()}};
}

}  // namespace

TEST(DialogoOpcoes, MontadoDaDeclaracao) {
  const auto opcoes = Opcoes();
  TFrmOpcoes f(opcoes, "Teste t", Colunas(), true);
  EXPECT_EQ(f.windowTitle(), "Teste t");
  ASSERT_EQ(f.PageControl1()->count(), 2);
  EXPECT_EQ(f.PageControl1()->tabText(0), "Padrão");
  EXPECT_EQ(f.PageControl1()->tabText(1), "Avançado");
  EXPECT_TRUE(f.TabSheet1()->isAncestorOf(f.Campo("y")));
  EXPECT_TRUE(f.PageControl1()->widget(1)->isAncestorOf(f.Campo("k")));
  const auto caixas = f.TabSheet1()->findChildren<QGroupBox*>();
  ASSERT_EQ(caixas.size(), 1);
  EXPECT_EQ(caixas[0]->title(), "Teste");
  EXPECT_TRUE(caixas[0]->isAncestorOf(f.Campo("nivel")));
  EXPECT_FALSE(caixas[0]->isAncestorOf(f.Campo("y")));
  EXPECT_EQ(f.Campo("y")->toolTip(), "A variável numérica");

  // Each column option offers the columns of its kind only, the hostile name as it is.
  auto itens = [](QComboBox* c) {
    std::vector<std::string> r;
    for (int i = 0; i < c->count(); ++i) r.push_back(c->itemText(i).toStdString());
    return r;
  };
  EXPECT_EQ(itens(Campo<QComboBox>(f, "y")), (std::vector<std::string>{"(escolha uma coluna)", "peso", Hostil}));
  EXPECT_EQ(itens(Campo<QComboBox>(f, "grupo")), (std::vector<std::string>{"(nenhuma)", "sexo"}));
  EXPECT_EQ(Campo<QListWidget>(f, "preditoras")->count(), 2);
  EXPECT_EQ(itens(Campo<QComboBox>(f, "metodo")), (std::vector<std::string>{"pearson", "spearman"}));
  EXPECT_EQ(f.findChildren<QRadioButton*>().size(), 3);
  EXPECT_EQ(Campo<QCheckBox>(f, "grafico")->text(), "Desenhar o gráfico");

  EXPECT_EQ(f.Valores(), Padroes());
}

TEST(DialogoOpcoes, ValoresConferidosComOMotivoAoLadoDoCampo) {
  const auto opcoes = Opcoes();
  TFrmOpcoes f(opcoes, "T", Colunas(), true);
  const struct {
    const char* campo;
    const char* texto;  // for a line field
    const char* motivo;
  } casos[] = {
      {"nivel", "abc", "Escreva um número."},
      {"nivel", "1", "O maior valor aceito é 0.999."},
      {"nivel", "0,4", "O menor valor aceito é 0.5."},
      {"nivel", "", "Escreva um número."},
      {"k", "2.5", "Escreva um número inteiro."},
      {"k", "11", "O maior valor aceito é 10."},
      {"saida", "/nao/existe/x.csv", "A pasta /nao/existe não existe."},
      {"saida", "/tmp", "Isto é uma pasta; escreva o nome de um arquivo."},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.campo) + " " + c.texto);
    f.RestaurarPadroes();
    Campo<QComboBox>(f, "y")->setCurrentIndex(1);
    Campo<QListWidget>(f, "preditoras")->item(0)->setCheckState(Qt::Checked);
    Campo<QLineEdit>(f, c.campo)->setText(QString::fromUtf8(c.texto));
    EXPECT_FALSE(f.Validar());
    EXPECT_EQ(Motivo(f, c.campo), c.motivo);
    EXPECT_EQ(Motivo(f, "y"), "");
  }
  // A required column not chosen.
  f.RestaurarPadroes();
  EXPECT_FALSE(f.Validar());
  EXPECT_EQ(Motivo(f, "y"), "Escolha uma coluna.");
  EXPECT_EQ(Motivo(f, "preditoras"), "Escolha ao menos uma coluna.");
  EXPECT_EQ(Motivo(f, "grupo"), "");  // optional
  // "Executar" keeps the dialog open while a field is wrong; the first such field's tab shows.
  f.PageControl1()->setCurrentIndex(1);
  f.BtnExecutar()->click();
  EXPECT_EQ(f.result(), QDialog::Rejected);
  EXPECT_EQ(f.PageControl1()->currentIndex(), 0);
  Campo<QComboBox>(f, "y")->setCurrentIndex(2);
  Campo<QListWidget>(f, "preditoras")->item(1)->setCheckState(Qt::Checked);
  Campo<QLineEdit>(f, "k")->setText("0");
  f.BtnExecutar()->click();
  EXPECT_EQ(f.PageControl1()->currentIndex(), 1);
  EXPECT_EQ(Motivo(f, "y"), "");
  EXPECT_EQ(Motivo(f, "k"), "O menor valor aceito é 1.");
  Campo<QLineEdit>(f, "k")->setText("1");
  f.BtnExecutar()->click();
  EXPECT_EQ(f.result(), QDialog::Accepted);
  EXPECT_EQ(Motivo(f, "k"), "");
}

TEST(DialogoOpcoes, PreenchidoDaoOsValoresNosTiposDoR) {
  const auto opcoes = Opcoes();
  TFrmOpcoes f(opcoes, "T", Colunas(), true);
  Campo<QComboBox>(f, "y")->setCurrentIndex(2);  // the hostile name
  Campo<QComboBox>(f, "grupo")->setCurrentIndex(1);
  Campo<QListWidget>(f, "preditoras")->item(1)->setCheckState(Qt::Checked);
  Campo<QListWidget>(f, "preditoras")->item(0)->setCheckState(Qt::Checked);
  f.findChild<QRadioButton*>("Opcao_alternativa_less")->setChecked(true);
  Campo<QComboBox>(f, "metodo")->setCurrentIndex(0);
  Campo<QLineEdit>(f, "nivel")->setText(" 0,9 ");
  Campo<QLineEdit>(f, "k")->setText("7");
  Campo<QCheckBox>(f, "grafico")->setChecked(false);
  Campo<QLineEdit>(f, "titulo")->setText(QString::fromStdString(Hostil));
  Campo<QLineEdit>(f, "saida")->setText("resumo.csv");  // no folder: the home folder
  ASSERT_TRUE(f.Validar());
  const TListaR esperado = {{"y", TValorR::Texto(Hostil)},
                            {"grupo", TValorR::Texto("sexo")},
                            {"preditoras", TValorR::Textos({"peso", Hostil})},
                            {"alternativa", TValorR::Texto("less")},
                            {"metodo", TValorR::Texto("pearson")},
                            {"nivel", TValorR::Numero(0.9)},
                            {"k", TValorR::Inteiro(7)},
                            {"grafico", TValorR::Logico(false)},
                            {"titulo", TValorR::Texto(Hostil)},
                            {"saida", TValorR::Texto(QDir::homePath().toStdString() + "/resumo.csv")}};
  EXPECT_EQ(f.Valores(), esperado);

  // Up and Down step the number by its step, within its range.
  QLineEdit* nivel = Campo<QLineEdit>(f, "nivel");
  QKeyEvent cima(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
  QApplication::sendEvent(nivel, &cima);
  EXPECT_EQ(nivel->text(), "0.91");
  nivel->setText("0.995");
  QApplication::sendEvent(nivel, &cima);
  EXPECT_EQ(nivel->text(), "0.999");

  f.BtnRestaurar()->click();
  EXPECT_EQ(f.Valores(), Padroes());
}

TEST(DialogoOpcoes, ValoresLembradosQueNaoCabemMaisVoltamAoPadrao) {
  const auto opcoes = Opcoes();
  TFrmOpcoes f(opcoes, "T", Colunas(), true);
  f.DefinirValores({{"y", TValorR::Texto("peso")},
                    {"grupo", TValorR::Texto("coluna que não existe mais")},
                    {"preditoras", TValorR::Textos({Hostil, "sumiu"})},
                    {"alternativa", TValorR::Texto("maior")},  // not a value any more
                    {"nivel", TValorR::Numero(5)},             // out of the range now
                    {"k", TValorR::Numero(4)},                 // of another type
                    {"titulo", TValorR::Texto("Outro")},
                    {"desconhecida", TValorR::Logico(true)}});
  TListaR esperado = Padroes();
  esperado[0].valor = TValorR::Texto("peso");
  esperado[2].valor = TValorR::Textos({Hostil});
  esperado[8].valor = TValorR::Texto("Outro");
  EXPECT_EQ(f.Valores(), esperado);
}

TEST(DialogoOpcoes, SemConjuntoDeDadosAsColunasFicamParaOExemplo) {
  const auto opcoes = Opcoes();
  TFrmOpcoes f(opcoes, "T", {}, false);
  EXPECT_FALSE(f.Campo("y")->isEnabled());
  EXPECT_NE(Campo<QComboBox>(f, "y")->currentText().toStdString().find("dados embutidos"), std::string::npos);
  EXPECT_TRUE(f.Validar());  // nothing to choose, nothing required
  EXPECT_EQ(f.Valores(), Padroes());
  f.DefinirValores({{"y", TValorR::Texto("peso")}});
  EXPECT_EQ(f.Valores()[0].valor, TValorR::Nulo());
}

TEST(MemoriaOpcoes, GuardadosLidosDeVoltaPorOutraInstancia) {
  TPastaTemporaria tmp;
  const std::string arquivo = tmp.Caminho() + "opcoes.xml";
  const TListaR valores = {{"nivel", TValorR::Numero(0.1 + 0.2)},
                           {"k", TValorR::Inteiro(-3)},
                           {"g", TValorR::Logico(false)},
                           {"cols", TValorR::Textos({Hostil, "a\r\nb\x01", "latin\xe9", "<&>", ""})},
                           {"nada", TValorR::Nulo()},
                           {"vazio", TValorR::Textos({})}};
  {
    TMemoriaOpcoes m(arquivo, true);
    EXPECT_TRUE(m.Ler("p.zip").empty());
    m.Guardar("p.zip", valores);
    m.Guardar("outro.zip", {{"x", TValorR::Texto("y")}});
  }
  TMemoriaOpcoes lida(arquivo, true);
  const auto p = lida.Ler("p.zip");
  ASSERT_EQ(p.size(), valores.size());
  for (const auto& item : valores) EXPECT_EQ(p.at(item.nome), item.valor) << item.nome;
  EXPECT_EQ(lida.Ler("outro.zip").at("x"), TValorR::Texto("y"));

  // A file cut short, or one that is not ours, remembers nothing and is no error.
  const std::string texto = LerArquivo(arquivo);
  for (const std::string& estragado : {texto.substr(0, texto.size() / 2), std::string("<Opcoes><Entrada chave=\"p.zip\">"
                                                                                      "<Valor nome=\"k\" tipo=\"inteiro\">"
                                                                                      "<Item>x</Item></Valor></Entrada></Opcoes>")}) {
    EscreverArquivo(arquivo, estragado);
    EXPECT_TRUE(TMemoriaOpcoes(arquivo, true).Ler("p.zip").empty());
  }
  // Read-only: remembered for the run, nothing written.
  std::filesystem::remove(arquivo);
  TMemoriaOpcoes soLeitura(arquivo, false);
  soLeitura.Guardar("p.zip", valores);
  EXPECT_EQ(soLeitura.Ler("p.zip").size(), valores.size());
  EXPECT_FALSE(std::filesystem::exists(arquivo));
}
