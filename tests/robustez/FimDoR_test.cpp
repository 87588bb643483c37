// How an R session ends when R misbehaves around it: stopped (SIGSTOP) while idle or during a
// command, killed while printing, its standard descriptors closed, children that outlive it,
// floods of bytes that are not UTF-8. Real R, real host. Each row ends with the connector's
// release, which must come back (within the way-out deadline when R does not answer) and leave
// nothing of R's process group behind.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Arquivos.h"
#include "Erros.h"
#include "Processo.h"
#include "Processos.h"
#include "Programa.h"
#include "RCom.h"
#include "uDefOndrix.h"

namespace {

using Relogio = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct TContexto {
  IStatConnector* r = nullptr;
  IControleServidor* servidor = nullptr;
  int pid = -1;  // the host, which is also its process group
  std::string saida, erro;
  size_t maiorPedaco = 0;
  std::string fim;  // what the end listener said
  Relogio::time_point marca{};
  int passo = 0;
};

struct TCaso {
  std::string nome;
  std::string script;  // the command
  int msPrazo;         // the server's way-out deadline
  // Called from the waiter while the command runs; none: the command runs without a waiter.
  std::function<void(TContexto&)> durante = {};
  std::string motivo = {};  // how GetErrorMessage begins after the command; empty: it succeeds
  // With R idle, before the release.
  std::function<void(TContexto&)> ocioso = {};
  // R does not answer on the way out: the release takes the deadline, calling the waiter.
  bool esperaOPrazo = false;
  // The release's waiter ends R after this long (the progress window's "Encerrar o R").
  int msEncerrarNaSaida = -1;
  std::function<void(const TContexto&)> conferir = {};
};

void PararHost(TContexto& c) { ASSERT_EQ(kill(c.pid, SIGSTOP), 0); }

// Waits until the host reports itself stopped, so the rows really test a stopped R.
void PararEConfirmar(TContexto& c) {
  PararHost(c);
  ASSERT_TRUE(Ate([&] { return Parado(c.pid); }));
}

class FimDoR : public ::testing::Test {
 protected:
  TPastaTemporaria tmp;
};

}  // namespace

TEST_F(FimDoR, RParadoMortoOuComFilhosTerminaSemTravarENadaFica) {
  constexpr int Longo = 60000;  // rows that must not wait for the deadline at all
  const std::string Bifurcar =
      "system('mkfifo espera.fifo')\n"
      "p <- parallel:::mcfork(estranged = TRUE)\n"
      "if (inherits(p, 'masterProcess')) { fifo('espera.fifo', 'r', blocking = TRUE); parallel:::mcexit(0L) }\n"
      "cat(p$pid, file = 'filho.pid')\n";
  const std::vector<TCaso> casos = {
      {.nome = "parado_ocioso", .script = "invisible(1)", .msPrazo = 2000, .ocioso = PararEConfirmar,
       .esperaOPrazo = true},
      {.nome = "parado_ocioso_encerrado_na_espera", .script = "invisible(1)", .msPrazo = Longo,
       .ocioso = PararEConfirmar, .msEncerrarNaSaida = 200},
      {.nome = "parado_no_comando", .script = "cat('pronto\\n'); Sys.sleep(60)", .msPrazo = Longo,
       .durante =
           [](TContexto& c) {
             // Stopped while it runs: the interrupt cannot reach it, ending R must.
             if (c.passo == 0 && c.saida.find("pronto") != std::string::npos) {
               PararEConfirmar(c);
               c.servidor->Interrupt();
               c.marca = Relogio::now();
               c.passo = 1;
             } else if (c.passo == 1 && Relogio::now() - c.marca > milliseconds(300)) {
               c.servidor->Kill();
               c.passo = 2;
             }
           },
       .motivo = "R was killed"},
      {.nome = "morto_imprimindo", .script = "cat('pronto\\n'); repeat cat(strrep('x', 99), '\\n', sep = '')",
       .msPrazo = Longo,
       .durante =
           [](TContexto& c) {
             if (c.passo == 0 && c.saida.size() > (1u << 20)) {
               kill(c.pid, SIGKILL);
               c.passo = 1;
             }
           },
       .motivo = "R ended (killed by signal 9",
       .conferir =
           [](const TContexto& c) {
             EXPECT_EQ(c.fim.rfind("R ended (killed by signal 9", 0), 0u) << c.fim;
             // What arrived before the end is kept, whole and in order.
             ASSERT_GT(c.saida.size(), 1u << 20);
             ASSERT_EQ(c.saida.rfind("pronto\n", 0), 0u);
             const std::string linha = std::string(99, 'x') + "\n";
             size_t i = 7;
             while (i + linha.size() <= c.saida.size() && c.saida.compare(i, linha.size(), linha) == 0) i += linha.size();
             EXPECT_EQ(c.saida.compare(i, std::string::npos, linha, 0, c.saida.size() - i), 0);
           }},
      {.nome = "fecha_descritores",
       .script = "parallel:::closeStdout(); parallel:::closeStderr()\ncat('depois\\n'); message('aviso')",
       .msPrazo = Longo,
       .ocioso =
           [](TContexto& c) {
             // Later commands still run and R's own output still arrives; the host put fresh
             // pipes on 1 and 2, so what children print arrives too.
             EXPECT_EQ(c.saida, "depois\n");
             c.saida.clear();
             EXPECT_EQ(c.r->EvaluateNoReturn("cat('ainda\\n'); system('echo filho')"), 0);
             EXPECT_EQ(c.saida, "ainda\nfilho\n");
           },
       .conferir = [](const TContexto& c) { EXPECT_EQ(c.erro, "aviso\n"); }},
      {.nome = "filho_em_segundo_plano", .script = "system('sleep 300 & echo $! > filho.pid')", .msPrazo = Longo},
      {.nome = "filho_ignora_sigterm", .script = "system(\"trap '' TERM; sleep 300 & echo $! > filho.pid\")",
       .msPrazo = Longo},
      // A child of R's fork() that R does not track holds the channel open (blocked opening a
      // FIFO, so it never reads it): the host's exit is what counts, not the channel's end.
      {.nome = "fork_segura_o_canal", .script = Bifurcar, .msPrazo = Longo},
      {.nome = "fork_e_queda", .script = Bifurcar + "tools::pskill(Sys.getpid(), 9L)",
       .msPrazo = Longo,
       .motivo = "R ended (killed by signal 9",
       .conferir = [](const TContexto& c) { EXPECT_EQ(c.fim.rfind("R ended (killed by signal 9", 0), 0u) << c.fim; }},
      {.nome = "utf8_invalido_no_stderr",
       .script = "system('head -c 8000000 /dev/urandom >&2')\n"
                 "lixo <- rawToChar(as.raw(rep(c(0xC3, 0x28, 0xFF, 0xE2, 0x82, 0x80, 0xF0), 1000)))\n"
                 "for (i in 1:1000) cat(lixo, file = stderr())",
       .msPrazo = Longo,
       .conferir =
           [](const TContexto& c) {
             EXPECT_EQ(c.erro.size(), 8000000u + 7000u * 1000u);
             // Passed on as it arrives, never gathered whole.
             EXPECT_LE(c.maiorPedaco, 2u << 20);
           }},
  };
  TPrograma programa(tmp.Caminho() + "prog/ondrix");
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string pasta = tmp.Caminho() + c.nome + "/";
    std::filesystem::create_directories(pasta);
    TOpcoesServidorR opcoes;
    opcoes.msPrazoSaida = c.msPrazo;
    auto conector = std::make_unique<TRConnector>(CriarServidorR(opcoes));
    TContexto ctx;
    ctx.r = &conector->Servidor();
    ctx.servidor = conector->Controle();
    ASSERT_NE(ctx.servidor, nullptr);
    ctx.servidor->SetOutputListener([&ctx](TCanalSaida canal, std::string_view t) {
      (canal == TCanalSaida::Saida ? ctx.saida : ctx.erro).append(t);
      ctx.maiorPedaco = std::max(ctx.maiorPedaco, t.size());
    });
    ctx.servidor->SetEndListener([&ctx](const std::string& m) { ctx.fim = m; });
    conector->SetWorkDir(pasta);
    conector->Execute("cat(Sys.getpid(), file = 'host.pid')");
    ctx.pid = std::stoi(LerArquivo(pasta + "host.pid"));
    ctx.saida.clear();

    if (c.durante)
      ctx.servidor->SetWaiter([&](int fd) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 20);
        c.durante(ctx);
      });
    const auto inicioComando = Relogio::now();
    EXPECT_EQ(conector->Servidor().EvaluateNoReturn(c.script) == 0, c.motivo.empty()) << conector->GetErrorMessage();
    ctx.servidor->SetWaiter(nullptr);
    EXPECT_LT(Relogio::now() - inicioComando, milliseconds(40000));
    if (!c.motivo.empty()) {
      EXPECT_EQ(conector->GetErrorMessage().rfind(c.motivo, 0), 0u) << conector->GetErrorMessage();
    }
    if (c.ocioso) c.ocioso(ctx);
    if (c.conferir) c.conferir(ctx);

    std::unique_ptr<TRConnector> outro;
    if (c.esperaOPrazo) {
      // "Conectar" again while the old R is stopped: the new one works at once.
      outro = std::make_unique<TRConnector>();
      EXPECT_EQ(MensagemDoErro([&] { outro->Execute("invisible(2)"); }), "");
    }

    int chamadas = 0;
    const auto inicio = Relogio::now();
    ctx.servidor->SetWaiter([&](int fd) {
      ++chamadas;
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 20);
      if (c.msEncerrarNaSaida >= 0 && Relogio::now() - inicio > milliseconds(c.msEncerrarNaSaida)) ctx.servidor->Kill();
    });
    conector.reset();
    const auto liberacao = Relogio::now() - inicio;
    if (c.esperaOPrazo) {
      EXPECT_GE(liberacao, milliseconds(c.msPrazo));
      EXPECT_LT(liberacao, milliseconds(c.msPrazo) + TProcesso::GracaDoGrupo + milliseconds(20000));
      EXPECT_GT(chamadas, 0);  // the progress window sees the wait
    } else {
      EXPECT_LT(liberacao, milliseconds(Longo / 2));
    }
    EXPECT_TRUE(Ate([&] { return VivosNoGrupo(ctx.pid).empty(); }));
    if (std::filesystem::exists(pasta + "filho.pid")) {
      const int filho = std::stoi(LerArquivo(pasta + "filho.pid"));
      EXPECT_TRUE(Ate([&] { return !Vivo(filho); })) << "child " << filho;
    }
    if (outro) {
      EXPECT_EQ(MensagemDoErro([&] { outro->Execute("invisible(3)"); }), "");
    }
  }
}
