// Faults and exceptions inside plug-in code: reported, never fatal, and the signal set-up of
// the program left as it was.
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "ApoioPlugins.h"
#include "Erros.h"
#include "GuardaFalhas.h"

namespace {

struct TFalhaGetLink {
  const char* plugin;
  int32_t indice;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type; without it a failing parameter is printed as raw bytes.
void PrintTo(const TFalhaGetLink& f, std::ostream* os) { *os << f.plugin << " " << f.indice; }

class GuardaGetLink : public TesteHost, public ::testing::WithParamInterface<TFalhaGetLink> {};

}  // namespace

// A failing GetLink is reported in a message box and returns false, unlike a failing Executa,
// which throws.
TEST_P(GuardaGetLink, CaixaDeErroSaidasVaziasEABibliotecaContinuaUtil) {
  const std::string arquivo = Copia(GetParam().plugin);
  TDllHandler handler;
  handler.SetArquivo(arquivo);
  handler.Carregar();
  std::string nome, documento;
  ASSERT_TRUE(handler.ObterLink(0, nome, documento));
  const std::string antes = nome;

  for (int vez = 0; vez < 2; ++vez) {
    // Starting from junk proves that the failed call itself empties both outputs.
    nome = documento = "lixo";
    EXPECT_FALSE(handler.ObterLink(GetParam().indice, nome, documento));
    EXPECT_EQ(nome, "");
    EXPECT_EQ(documento, "");
  }
  // One box is expected for each failed call, so the two rounds give two equal boxes.
  const TCaixa esperada{TTipoMensagem::Erro, "Erro ao acessar " + arquivo};
  EXPECT_EQ(mensagens_.caixas, (std::vector<TCaixa>{esperada, esperada}));

  // Entry 0 must still answer after both failures, with the same name as before.
  ASSERT_TRUE(handler.ObterLink(0, nome, documento));
  EXPECT_EQ(nome, antes);
}

// At index 2 of plugin_falha_getlink, GetLink returns normally with ok set and a name at address
// 16. The fault comes only when the host reads that name, so the copying has to be guarded too.
INSTANTIATE_TEST_SUITE_P(Falhas, GuardaGetLink,
                         ::testing::Values(TFalhaGetLink{"plugin_falha_getlink", 1},  // segfault
                                           TFalhaGetLink{"plugin_falha_getlink", 2},  // bad name pointer
                                           TFalhaGetLink{"plugin_excecao", 1},        // std::runtime_error
                                           TFalhaGetLink{"plugin_excecao", 2}),       // throw 42
                         [](const auto& info) {
                           // Test names must be unique and may hold only letters, digits and
                           // underscores, as in plugin_excecao_1.
                           return std::string(info.param.plugin) + "_" + std::to_string(info.param.indice);
                         });

TEST_F(TesteHost, FalhaNoGetLinkEncerraAListagem) {
  const std::string arquivo = Copia("plugin_falha_getlink");
  TDllHandler handler;
  handler.SetArquivo(arquivo);
  handler.Carregar();
  std::vector<std::string> nomes;
  std::string nome, documento;
  // Index 0 is delivered and index 1 faults, which returns false and ends the loop. Index 2, which
  // would fault as well, is never asked for, hence a single box.
  for (int32_t i = 0; handler.ObterLink(i, nome, documento); ++i) nomes.push_back(nome);
  EXPECT_EQ(nomes, std::vector<std::string>{"Antes da falha"});
  EXPECT_EQ(mensagens_.caixas,
            (std::vector<TCaixa>{{TTipoMensagem::Erro, "Erro ao acessar " + arquivo}}));
}

namespace {
// A volatile sig_atomic_t is a type the language lets a signal handler write.
volatile sig_atomic_t sinalDoTeste = 0;
extern "C" void TratadorDoTeste(int sinal) { sinalDoTeste = sinal; }
}  // namespace

// Installs handlers of its own, makes the guard catch one fault in GetLink and one in Executa,
// then checks that handlers, signal mask and alternate stack are what they were before.
TEST_F(TesteHost, TratadoresAnterioresVoltamDepoisDaGuarda) {
  const int sinais[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
  struct sigaction doTeste{}, originais[4];
  doTeste.sa_handler = TratadorDoTeste;
  sigemptyset(&doTeste.sa_mask);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(sigaction(sinais[i], &doTeste, &originais[i]), 0);
  stack_t pilhaAntes{};
  // With a null first argument sigaltstack only reports the current stack.
  sigaltstack(nullptr, &pilhaAntes);
  sigset_t mascaraAntes;
  // With a null set the mask is only read, and SIG_BLOCK has no effect.
  sigprocmask(SIG_BLOCK, nullptr, &mascaraAntes);

  TDllHandler getLink;
  getLink.SetArquivo(Copia("plugin_falha_getlink"));
  getLink.Carregar();
  std::string nome, documento;
  EXPECT_FALSE(getLink.ObterLink(1, nome, documento));
  TDllHandler executa;
  executa.SetArquivo(Copia("plugin_falha_executa"));
  executa.Carregar();
  // Executa(1) divides by zero, so this path goes through SIGFPE, while the GetLink call above
  // went through SIGSEGV.
  EXPECT_THROW(executa.Executar(1), std::runtime_error);

  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(sinais[i]);
    struct sigaction atual{};
    sigaction(sinais[i], nullptr, &atual);
    EXPECT_EQ(atual.sa_handler, &TratadorDoTeste);
    EXPECT_FALSE(sigismember(&mascaraAntes, sinais[i]));
    sigset_t mascara;
    sigprocmask(SIG_BLOCK, nullptr, &mascara);
    // A signal is normally blocked while its handler runs. Jumping out of the handler without
    // restoring the mask would leave it blocked, and the next fault of that kind would kill the
    // program.
    EXPECT_FALSE(sigismember(&mascara, sinais[i]));
    sinalDoTeste = 0;
    // In the calling thread raise returns only after the handler has run, so the variable can be
    // checked at once.
    std::raise(sinais[i]);
    EXPECT_EQ(sinalDoTeste, sinais[i]);
  }
  stack_t pilhaDepois{};
  sigaltstack(nullptr, &pilhaDepois);
  EXPECT_EQ(pilhaDepois.ss_flags, pilhaAntes.ss_flags);
  EXPECT_EQ(pilhaDepois.ss_sp, pilhaAntes.ss_sp);
  EXPECT_EQ(pilhaDepois.ss_size, pilhaAntes.ss_size);

  // Puts back the handlers found at the start, so later tests in this process do not run with this
  // one's.
  for (int i = 0; i < 4; ++i) sigaction(sinais[i], &originais[i], nullptr);
}

namespace {
// The description is the text expected in the error; the case name only labels the test, since two
// indices share the same SIGSEGV description.
struct TFalhaExecuta {
  int32_t indice;
  const char* descricao;
  const char* caso;
};
void PrintTo(const TFalhaExecuta& f, std::ostream* os) { *os << "Executa(" << f.indice << ")"; }

class GuardaExecuta : public TesteHost, public ::testing::WithParamInterface<TFalhaExecuta> {};
}  // namespace

TEST_P(GuardaExecuta, FalhaViraErroComONomeDaBiblioteca) {
  const std::string arquivo = Copia("plugin_falha_executa");
  DllHandler = std::make_unique<TDllHandler>();
  // Twice: the signal must be deliverable again after the first jump out of its handler.
  for (int vez = 0; vez < 2; ++vez) {
    DllHandler->SetArquivo(arquivo);
    DllHandler->Carregar();
    DllHandler->EnviarConexao();
    EXPECT_EQ(MensagemDoErro([&] { DllHandler->Executar(GetParam().indice); }),
              "Erro em Executa() de " + arquivo + ": " + GetParam().descricao);
  }
  // Failures in Executa reach the caller as exceptions, so no box may appear as well.
  EXPECT_TRUE(mensagens_.caixas.empty());
}

// Index 4 overflows the stack, which also arrives as SIGSEGV. It is a case of its own because the
// handler can run only on an alternate stack, the faulting one being full.
INSTANTIATE_TEST_SUITE_P(
    Sinais, GuardaExecuta,
    ::testing::Values(TFalhaExecuta{0, "sinal SIGSEGV (acesso inválido à memória)", "Memoria"},
                      TFalhaExecuta{1, "sinal SIGFPE (erro aritmético)", "DivisaoPorZero"},
                      TFalhaExecuta{2, "sinal SIGILL (instrução ilegal)", "Instrucao"},
                      TFalhaExecuta{3, "sinal SIGBUS (erro de barramento)", "Barramento"},
                      TFalhaExecuta{4, "sinal SIGSEGV (acesso inválido à memória)", "EstouroDePilha"}),
    [](const auto& info) { return std::string(info.param.caso); });

TEST_F(TesteHost, ExcecaoEmExecutaViraErroComONomeDaBiblioteca) {
  const std::string arquivo = Copia("plugin_excecao");
  TDllHandler handler;
  handler.SetArquivo(arquivo);
  handler.Carregar();
  // The text after "exceção: " is the exception's own message, which the plug-in ends with the
  // index it was given, here 3.
  EXPECT_EQ(MensagemDoErro([&] { handler.Executar(3); }),
            "Erro em Executa() de " + arquivo + ": exceção: cálculo impossível no passo 3");
}

TEST_F(TesteHost, FalhaEmGetWorkspaceOuSendRConnectionViraErro) {
  const std::string arquivo = Copia("plugin_falha_envio");
  TDllHandler handler;
  handler.SetArquivo(arquivo);
  // No export has been chosen to fail yet, so this first load calls Get_Workspace without a fault.
  handler.Carregar();
  const auto falharEm = Funcao<void (*)(const char*)>(handler, "FalhaEnvio_Em");
  const auto execucoes = Funcao<int (*)()>(handler, "FalhaEnvio_Execucoes");

  falharEm("Send_RConnection");
  EXPECT_EQ(MensagemDoErro([&] { handler.EnviarConexao(); }),
            "Erro em Send_RConnection() de " + arquivo + ": sinal SIGSEGV (acesso inválido à memória)");
  // A failed Send_RConnection does not stop later runs: Executa(0) adds 1 to the counter.
  handler.Executar(0);
  EXPECT_EQ(execucoes(), 1);

  falharEm("Get_Workspace");
  // Loading again calls Get_Workspace again, and the choice just made is still in the plug-in's
  // memory.
  EXPECT_EQ(MensagemDoErro([&] { handler.Carregar(); }),
            "Erro em Get_Workspace() de " + arquivo + ": sinal SIGSEGV (acesso inválido à memória)");
  // Loaded all the same: the library stays usable.
  EXPECT_NE(handler.Modulo, nullptr);
  handler.Executar(1);
  // Executa(1) adds 2 to the earlier 1. A total of 3 shows that the second load kept the library's
  // globals.
  EXPECT_EQ(execucoes(), 3);
  EXPECT_TRUE(mensagens_.caixas.empty());
}

namespace {
// The call is written as the error message shows it, with the status the plug-in passed.
struct TSaidaDoPlugin {
  int32_t indice;
  const char* chamada;
};
void PrintTo(const TSaidaDoPlugin& s, std::ostream* os) { *os << s.chamada; }

class GuardaSaida : public TesteHost, public ::testing::WithParamInterface<TSaidaDoPlugin> {};
}  // namespace

TEST_P(GuardaSaida, EncerrarOProgramaNoExecutaViraErroEOProgramaSegue) {
  const std::string arquivo = Copia("plugin_saida");
  DllHandler = std::make_unique<TDllHandler>();
  // Twice: the first jump back must leave the next call guarded as well.
  for (int vez = 0; vez < 2; ++vez) {
    DllHandler->SetArquivo(arquivo);
    DllHandler->Carregar();
    DllHandler->EnviarConexao();
    EXPECT_EQ(MensagemDoErro([&] { DllHandler->Executar(GetParam().indice); }),
              "Erro em Executa() de " + arquivo + ": o plug-in tentou encerrar o programa (" +
                  GetParam().chamada + ")");
  }
  // An index that does not exit runs to its end after the two stopped runs, and must be the only
  // one counted as complete.
  DllHandler->Executar(99);
  EXPECT_EQ(Funcao<int (*)()>(*DllHandler, "Saida_Completas")(), 1);
  EXPECT_TRUE(mensagens_.caixas.empty());
}

// Names are built from the index because the parentheses in the call text are not allowed in test
// names.
INSTANTIATE_TEST_SUITE_P(Saidas, GuardaSaida,
                         ::testing::Values(TSaidaDoPlugin{0, "exit(0)"}, TSaidaDoPlugin{1, "_exit(3)"},
                                           TSaidaDoPlugin{2, "quick_exit(4)"}, TSaidaDoPlugin{3, "_Exit(5)"}),
                         [](const auto& info) { return "Indice" + std::to_string(info.param.indice); });

TEST_F(TesteHost, ExitNoGetLinkEncerraAListagemComACaixaDeErro) {
  const std::string arquivo = Copia("plugin_saida");
  TDllHandler handler;
  handler.SetArquivo(arquivo);
  handler.Carregar();
  std::vector<std::string> nomes;
  std::string nome, documento;
  // The first entry is delivered; the next call tries to exit, which counts as a failed GetLink:
  // false, one box, end of the list.
  for (int32_t i = 0; handler.ObterLink(i, nome, documento); ++i) nomes.push_back(nome);
  EXPECT_EQ(nomes, std::vector<std::string>{"Sai"});
  EXPECT_EQ(mensagens_.caixas,
            (std::vector<TCaixa>{{TTipoMensagem::Erro, "Erro ao acessar " + arquivo}}));
}

// A child the plug-in forks inherits the guard's state; its _exit must end the child, not jump
// back into a copy of the program.
TEST_F(TesteHost, FilhoDoPluginTerminaPeloProprioExit) {
  TDllHandler handler;
  handler.SetArquivo(Copia("plugin_saida"));
  handler.Carregar();
  EXPECT_NO_THROW(handler.Executar(4));
  // The status 7 has to come from the child's own _exit, and the parent's run must then finish
  // normally.
  EXPECT_EQ(Funcao<int (*)()>(handler, "Saida_StatusDoFilho")(), 7);
  EXPECT_EQ(Funcao<int (*)()>(handler, "Saida_Completas")(), 1);
}

namespace {
// Written to stderr because EXPECT_EXIT matches its pattern against the child's error output.
extern "C" void AnunciarAtexit() { std::fputs("atexit rodou\n", stderr); }
}  // namespace

// Outside a guarded call the program's exit functions are the C library's: status, atexit
// handlers and all, also after a guarded call was jumped out of.
TEST(SaidaForaDaGuarda, FuncoesDeSaidaSaoAsDaBibliotecaC) {
  // EXPECT_EXIT runs the statement in a child process, so neither the exit nor the atexit
  // registration touches the test program.
  EXPECT_EXIT(
      {
        std::atexit(AnunciarAtexit);
        std::exit(6);
      },
      ::testing::ExitedWithCode(6), "atexit rodou");
  // An empty pattern matches whatever is printed, so only the status is checked here.
  EXPECT_EXIT(_exit(9), ::testing::ExitedWithCode(9), "");
  EXPECT_EXIT(std::quick_exit(10), ::testing::ExitedWithCode(10), "");
  EXPECT_EXIT(std::_Exit(11), ::testing::ExitedWithCode(11), "");
  // Proteger returns a description when the guarded code was stopped; the exit(1) must not end the
  // test program.
  const auto falha = Proteger([] { std::exit(1); });
  ASSERT_TRUE(falha.has_value());
  EXPECT_EQ(*falha, "o plug-in tentou encerrar o programa (exit(1))");
  // Fails if the jump out of the guard left it active, since this exit would then be intercepted
  // instead of ending the child with 12.
  EXPECT_EXIT(std::exit(12), ::testing::ExitedWithCode(12), "");
}
