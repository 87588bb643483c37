// "Conectar" and the release of R when the window goes: the exact texts against a recording
// fake server, and the working folder against real R.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QToolButton>

#include "principal_apoio.h"
#include "uFrmPrincipal.h"

using namespace apoio;

namespace {
std::string Setwd(const std::string& pasta) { return "setwd(\"" + pasta + "\")"; }
std::string Evaluate(const std::string& comando) { return "Evaluate(" + comando + ")"; }
}  // namespace

class Conectar : public ::testing::Test {
 protected:
  void SetUp() override { janela->FabricaConector = FabricaFalsa(registro); }
  std::string Status() const { return janela->PainelStatus->text().toStdString(); }

  TAmbiente ambiente;
  std::shared_ptr<TRegistroServidor> registro = std::make_shared<TRegistroServidor>();
  std::unique_ptr<TFrmPrincipal> janela = std::make_unique<TFrmPrincipal>();
};

TEST_F(Conectar, ConectadoDeixaOROnaPastaTemp) {
  janela->BtnConectar->trigger();

  EXPECT_EQ(Status(), "Conectado com R");
  ASSERT_NE(ConectorR, nullptr);
  EXPECT_EQ(ConectorR->WorkDir, PastaTemp);
  // Then R is asked its version, through a file of its own outside the program's folder.
  ASSERT_EQ(registro->chamadas.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(registro->chamadas.begin(), registro->chamadas.begin() + 3),
            (std::vector<std::string>{"InitConnector(R)", Evaluate(Setwd(PastaAplicacao)), Evaluate(Setwd(PastaTemp))}));
  EXPECT_TRUE(registro->chamadas[3].starts_with("Evaluate(writeLines(paste(R.version$major, R.version$minor, sep = \".\"), \""))
      << registro->chamadas[3];
  EXPECT_EQ(registro->chamadas[3].find(PastaAplicacao), std::string::npos);
}

TEST_F(Conectar, CodigoDeErroDoServidorVaiParaAStatus) {
  registro->codigoErro = 2;
  registro->mensagemErro = "R não respondeu";

  janela->BtnConectar->trigger();

  EXPECT_EQ(Status(), "Não conectado: R não respondeu");
  EXPECT_NE(ConectorR, nullptr);  // kept: later commands fail with the connector's messages
  EXPECT_EQ(registro->comandos, (std::vector<std::string>{Setwd(PastaAplicacao)}));
}

TEST_F(Conectar, FalhaAoCriarNaoMudaNadaEPropagaOErro) {
  struct Caso {
    const char* nome;
    bool conectadoAntes;
  };
  for (const Caso& caso : {Caso{"sem conector", false}, Caso{"com conector", true}}) {
    SCOPED_TRACE(caso.nome);
    ConectorR.reset();
    janela->PainelStatus->clear();
    janela->FabricaConector = FabricaFalsa(registro);
    if (caso.conectadoAntes) janela->BtnConectar->trigger();
    TRConnector* anterior = ConectorR.get();
    const std::string status = Status();

    auto falho = std::make_shared<TRegistroServidor>();
    falho->falharInit = true;
    janela->FabricaConector = FabricaFalsa(falho);
    EXPECT_THROW(janela->BtnConectar->trigger(), std::runtime_error);

    EXPECT_EQ(ConectorR.get(), anterior);
    EXPECT_EQ(Status(), status);
  }
}

// Notes which connector was current when "graphics.off()" reached it.
class TServidorQueVeOAtual : public TServidorFalso {
 public:
  TServidorQueVeOAtual(std::shared_ptr<TRegistroServidor> registro, TRConnector** atual)
      : TServidorFalso(std::move(registro)), atual_(atual) {}
  int32_t EvaluateNoReturn(const std::string& expression) override {
    if (expression == "graphics.off()") *atual_ = ConectorR.get();
    return TServidorFalso::EvaluateNoReturn(expression);
  }

 private:
  TRConnector** atual_;
};

TEST_F(Conectar, ConectarDeNovoTornaONovoAtualELiberaOAnterior) {
  TRConnector* atualAoLiberar = nullptr;
  janela->FabricaConector = [&] {
    return std::make_unique<TRConnector>(std::make_unique<TServidorQueVeOAtual>(registro, &atualAoLiberar));
  };
  janela->BtnConectar->trigger();
  TRConnector* primeiro = ConectorR.get();
  registro->chamadas.clear();

  auto segundo = std::make_shared<TRegistroServidor>();
  janela->FabricaConector = FabricaFalsa(segundo);
  janela->BtnConectar->trigger();

  EXPECT_NE(ConectorR.get(), primeiro);
  EXPECT_EQ(atualAoLiberar, ConectorR.get());  // the new one was already current
  EXPECT_EQ(registro->chamadas, (std::vector<std::string>{Evaluate("graphics.off()"), "CloseConnector"}));
  ASSERT_EQ(segundo->comandos.size(), 3u);  // the third asks R its version
  EXPECT_EQ(std::vector<std::string>(segundo->comandos.begin(), segundo->comandos.begin() + 2),
            (std::vector<std::string>{Setwd(PastaAplicacao), Setwd(PastaTemp)}));
  EXPECT_EQ(Status(), "Conectado com R");
}

TEST_F(Conectar, FecharSemConectarNaoEnviaNadaAoR) {
  janela->show();
  janela->close();
  janela.reset();
  EXPECT_EQ(ConectorR, nullptr);
  EXPECT_TRUE(registro->chamadas.empty());
}

TEST_F(Conectar, FecharDepoisDeConectarFechaOsGraficosAntesDeFecharOR) {
  janela->BtnConectar->trigger();
  registro->chamadas.clear();

  janela.reset();

  EXPECT_EQ(ConectorR, nullptr);
  EXPECT_EQ(registro->chamadas, (std::vector<std::string>{Evaluate("graphics.off()"), "CloseConnector"}));
}

// With real R behind ondrix-rhost: the folder R reports, before and after running an entry.
TEST(ConectarComR, PastaDoRDepoisDeConectarEDeExecutar) {
  TAmbiente ambiente;
  ambiente.Adicionar({"a.zip", "Testes", "Onde estou", "writeLines(getwd(), 'onde.txt')\n"});
  auto janela = std::make_unique<TFrmPrincipal>();
  janela->show();
  QApplication::processEvents();

  janela->BtnConectar->trigger();
  ASSERT_EQ(janela->PainelStatus->text().toStdString(), "Conectado com R");
  ASSERT_NE(ConectorR, nullptr);
  // The version R itself reports, beside the status.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^R [0-9]+\\.[0-9]+\\.[0-9]+$")).match(janela->PainelVersaoR->text()).hasMatch())
      << janela->PainelVersaoR->text().toStdString();
  ConectorR->Execute("writeLines(getwd(), 'wd.txt')");
  const std::string semBarra = PastaTemp.substr(0, PastaTemp.size() - 1);
  EXPECT_EQ(LerArquivoSeHouver(PastaTemp + "wd.txt"), semBarra + "\n");

  QToolButton* botao = janela->BotaoDoLink(1);
  CliqueDireito(botao, botao->rect().center());
  janela->Executar1->trigger();
  janela->pm->hide();
  const std::string pasta = janela->ProcurarLink(1)->Pasta;
  EXPECT_EQ(LerArquivoSeHouver(pasta + "onde.txt"), pasta.substr(0, pasta.size() - 1) + "\n");

  janela.reset();
  EXPECT_EQ(ConectorR, nullptr);
}
