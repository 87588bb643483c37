// Scripts that quit R, crash it, ask for input forever, flood the console or run too long,
// run as the user runs them (ExecutarLink on a loaded package) against real R: each ends in the
// connector's error, the program goes on, and a new connection ("Conectar") works.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

#include "Fotografia.h"
#include "Programa.h"
#include "Zip.h"
#include "RCom.h"
#include "ZipCru.h"
#include "uDefOndrix.h"
#include "Erros.h"

namespace fs = std::filesystem;

namespace {

struct TCaso {
  std::string nome;
  std::string script;
  bool rTermina;      // R is gone afterwards: a new connection is needed
  bool interromper;   // stopped with the connector's Interrupt after a moment
  std::string motivo; // how GetErrorMessage begins; empty when the script succeeds
};

class FalhasR : public ::testing::Test {
 protected:
  void SetUp() override {
    // Under AddressSanitizer the R host would report R's own SIGSEGV and exit differently.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + (asan ? ":" : "") + "handle_segv=0").c_str(), 1);
  }
  TPastaTemporaria tmp;
};

}  // namespace

TEST_F(FalhasR, ScriptQueDerrubaOuPrendeORNaoLevaOPrograma) {
  const std::vector<TCaso> casos = {
      {"quit", "quit()\n", true, false, "R ended (exit status 0)"},
      {"quit_status", "quit(save = 'no', status = 9)\n", true, false, "R ended (exit status 9)"},
      {"segfault", "tools::pskill(Sys.getpid(), 11)\nSys.sleep(5)\n", true, false, "R ended (killed by signal 11"},
      // Every read is answered at once, so asking forever is a loop like any other.
      {"readline", "repeat readline('Continuar? ')\n", false, true, "Error"},
      {"saida", "linha <- strrep('x', 1023)\nfor (i in 1:51200) cat(linha, '\\n')\n", false, false, ""},
      {"longo", "inicio <- Sys.time()\nwhile (Sys.time() - inicio < 60) invisible(sqrt(2))\n", false, true,
       "Error"},
  };
  TPrograma programa(tmp.Caminho() + "prog/ondrix");
  for (const auto& c : casos)
    EscreverArquivo(PastaPlugins + c.nome + ".zip",
                    ZipCru({{"index", Indice("Falhas", c.nome + ".R", "name=" + c.nome + "\n")}, {c.nome + ".R", c.script}}));
  EscreverArquivo(PastaPlugins + "zz_bom.zip",
                  ZipCru({{"index", Indice("Boa", "bom.R")},
                          {"bom.R", "cat('rodou\\n', file = 'rodou.txt', append = TRUE)\n"}}));
  TMensagensGravadas mensagens;
  TAtalhos atalhos;
  atalhos.Carregar();
  ASSERT_TRUE(mensagens.caixas.empty());
  std::map<std::string, const TLink*> links;
  for (const auto& s : atalhos.Secoes.Itens)
    for (const auto& l : s->Itens) links[l->Nome] = l.get();
  const TLink& bom = *links.at("noname");

  size_t saida = 0;
  auto conectar = [&] {
    ConectorR = std::make_unique<TRConnector>();
    ConectorR->Controle()->SetOutputListener([&](TCanalSaida, std::string_view t) { saida += t.size(); });
    ConectorR->SetWorkDir(PastaTemp);
  };
  conectar();
  int rodadas = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const TLink& link = *links.at(c.nome);
    IControleServidor& servidor = *ConectorR->Controle();
    std::string fim;
    servidor.SetEndListener([&](const std::string& m) { fim = m; });
    if (c.interromper) {
      auto inicio = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
      auto enviado = std::make_shared<bool>(false);
      servidor.SetWaiter([&servidor, inicio, enviado](int fd) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 20);
        if (!*enviado && std::chrono::steady_clock::now() - *inicio > std::chrono::milliseconds(500)) {
          servidor.Interrupt();
          *enviado = true;
        }
      });
    }
    saida = 0;
    const std::string erro = MensagemDoErro([&] { ExecutarLink(link); });
    servidor.SetWaiter(nullptr);

    if (c.motivo.empty()) {
      EXPECT_EQ(erro, "");
      EXPECT_GE(saida, 50u * 1024 * 1024);
    } else {
      EXPECT_EQ(erro, "Error sourcing " + link.Pasta + link.Arquivo + " to R");
      EXPECT_EQ(ConectorR->GetErrorMessage().rfind(c.motivo, 0), 0u) << ConectorR->GetErrorMessage();
      EXPECT_EQ(ConectorR->GetErrorCode(), c.rTermina ? ErroRTerminado : ErroRComando);
    }
    EXPECT_EQ(!fim.empty(), c.rTermina) << fim;
    if (c.rTermina) {
      // Everything on the old connection fails at once; "Conectar" makes a new one.
      EXPECT_EQ(MensagemDoErro([&] { ExecutarLink(bom); }), "Error EvaluateNoReturn \"setwd(\"" + bom.Pasta + "\")\"");
      conectar();
    }
    EXPECT_EQ(MensagemDoErro([&] { ExecutarLink(bom); }), "");
    ++rodadas;
    EXPECT_EQ(LerArquivo(bom.Pasta + "rodou.txt"), [&] {
      std::string s;
      for (int i = 0; i < rodadas; ++i) s += "rodou\n";
      return s;
    }());
  }
  ConectorR.reset();
}
