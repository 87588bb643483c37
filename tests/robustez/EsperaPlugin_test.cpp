// A native plug-in's call into R waits in the session's wait, which runs the program's events.
// A fault in the plug-in after the call returned is the plug-in's: an error, and R and the
// session go on. A fault or an exit that arrives during that wait is not a failure of the
// plug-in's call: it ends the program as it would anywhere else, and never leaves a request to
// R marked in flight, after which every command failed with "R is busy".
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Erros.h"
#include "Programa.h"
#include "RCom.h"
#include "SessaoR.h"
#include "ZipCru.h"
#include "uDefOndrix.h"
#include "uImpParse.h"

namespace {

// The program with R connected through a session, the fixture plug-in's three entries and a
// script entry beside them.
class TCenario {
 public:
  TCenario() {
    EscreverArquivo(PastaPlugins + "a-espera.zip",
                    ZipCru({{"index", Indice("Espera", "plugin_espera.so")},
                            {"plugin_espera.so", LerArquivo(ONDRIX_PLUGINS_ROBUSTEZ "plugin_espera.so")}}));
    EscreverArquivo(PastaPlugins + "b-script.zip",
                    ZipCru({{"index", Indice("Script", "s.R")}, {"s.R", "writeLines('ok', 'ok.txt')\n"}}));
    atalhos.Carregar();
    sessao.Conectar([] { return std::make_unique<TRConnector>(); });
  }
  const TLink& Link(int id) const {
    for (const auto& s : atalhos.Secoes.Itens)
      for (const auto& l : s->Itens)
        if (l->Id == id) return *l;
    throw std::logic_error("sem entrada " + std::to_string(id));
  }
  // The message of what running entry `id` through the session raised, or "".
  std::string Executar(int id) {
    const TLink& link = Link(id);
    const auto fim = sessao.Executar(link.Nome, [&link] { ExecutarLink(link); });
    if (!fim) return "(recusado: ocupada)";
    return MensagemDoErro([&] {
      if (fim->erro) std::rethrow_exception(fim->erro);
    });
  }

  int argc = 1;
  char nome[8] = "ondrix";
  char* argv[2] = {nome, nullptr};
  QCoreApplication app{argc, argv};
  TMensagensGravadas mensagens;
  TAtalhos atalhos;
  TSessaoR sessao;
};

class EsperaDoPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    // R's own faults and the plug-in's must reach our handlers, not the sanitizer's.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + (asan ? ":" : "") + "handle_segv=0").c_str(), 1);
  }
  TPastaTemporaria tmp;
  TPrograma programa{tmp.Caminho() + "prog/ondrix"};
};

}  // namespace

TEST_F(EsperaDoPlugin, FalhaDepoisDaChamadaAoRViraErroESegueTudo) {
  TCenario c;
  ASSERT_EQ(c.Link(1).Nome, "Falha depois do R");
  const std::string erro = c.Executar(1);
  EXPECT_EQ(erro.rfind("Erro em Executa() de " + c.Link(1).Pasta + "plugin_espera.so: sinal SIGSEGV", 0), 0u) << erro;
  EXPECT_FALSE(c.sessao.Ocupada());
  EXPECT_EQ(c.Executar(4), "");
  EXPECT_EQ(LerArquivoSeHouver(c.Link(4).Pasta + "ok.txt"), "ok\n");
}

TEST_F(EsperaDoPlugin, ComandosDoPluginEDoScriptSaoOsDoRun) {
  TCenario c;
  std::vector<std::string> comandos;
  QObject::connect(&c.sessao, &TSessaoR::ComandoEnviado, [&](const std::string& cmd) { comandos.push_back(cmd); });
  c.Executar(1);  // the plug-in's call, then its fault
  EXPECT_EQ(comandos, std::vector<std::string>{"invisible(1)"});
  comandos.clear();
  c.Executar(4);
  const std::string pasta = c.Link(4).Pasta;
  EXPECT_EQ(comandos, (std::vector<std::string>{"setwd(\"" + pasta + "\")", "source(\"" + pasta + "s.R\")"}));
}

TEST_F(EsperaDoPlugin, FalhaOuSaidaDuranteAEsperaNaoDeixaOPedidoPreso) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Should the program survive, what it says next shows what it was left with.
  auto cenario = [](int id) {
    TCenario c;
    std::fprintf(stderr, "entrada: %s\n", c.Link(id).Nome.c_str());
    const std::string erro = c.Executar(id);
    const std::string depois = c.Executar(4);
    std::fprintf(stderr, "sobreviveu: %s; o próximo comando: %s\n", erro.c_str(), depois.empty() ? "funcionou" : depois.c_str());
    std::exit(0);
  };
  EXPECT_EXIT(cenario(2), ::testing::KilledBySignal(SIGSEGV), "SIGSEGV fora de uma chamada protegida");
  EXPECT_EXIT(cenario(3), ::testing::ExitedWithCode(7), "entrada: Sai na espera");
}
