// What a plug-in writes to descriptors 1 and 2 while it runs reaches the receiver (the output
// panel), standard error apart, in order around its calls into R; the descriptors come back as
// they were, and nothing of it reaches the terminal.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "ApoioPlugins.h"
#include "CapturaSaida.h"
#include "Erros.h"
#include "ServidorFalso.h"
#include "uDefOndrix.h"

namespace {

// One line of what happened, in order: what was captured and what R was asked to run.
struct TEvento {
  std::string tipo;  // "saida", "erro", "R"
  std::string texto;
  bool operator==(const TEvento&) const = default;
};
void PrintTo(const TEvento& e, std::ostream* os) { *os << e.tipo << ": \"" << e.texto << "\""; }

using TEventos = std::vector<TEvento>;

void Anotar(TEventos& eventos, const std::string& tipo, std::string_view texto) {
  if (!eventos.empty() && eventos.back().tipo == tipo)
    eventos.back().texto += texto;
  else
    eventos.push_back({tipo, std::string(texto)});
}

// A server whose every command is noted among the captured text, where R's output would appear.
class TServidorAnotado : public TServidorFalso {
 public:
  TServidorAnotado(std::shared_ptr<TRegistroServidor> registro, TEventos& eventos)
      : TServidorFalso(std::move(registro)), eventos_(eventos) {}
  int32_t EvaluateNoReturn(const std::string& expressao) override {
    Anotar(eventos_, "R", expressao);
    return TServidorFalso::EvaluateNoReturn(expressao);
  }

 private:
  TEventos& eventos_;
};

class TesteCaptura : public TesteHost {
 protected:
  void SetUp() override {
    TesteHost::SetUp();
    // The terminal stands in as two files, so a test can see what reached it.
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd : {1, 2}) {
      salvos_[fd - 1] = dup(fd);
      const int arquivo = open(Terminal(fd).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ASSERT_GE(arquivo, 0);
      dup2(arquivo, fd);
      close(arquivo);
    }
    DefinirReceptorSaidaPlugins([this](TCanalSaida canal, std::string_view texto) {
      Anotar(eventos_, canal == TCanalSaida::Erro ? "erro" : "saida", texto);
    });
    ConectorR = std::make_unique<TRConnector>(
        std::make_unique<TServidorAnotado>(std::make_shared<TRegistroServidor>(), eventos_));
    arquivo_ = Copia("plugin_escreve");
    DllHandler = std::make_unique<TDllHandler>();
    eventos_.clear();
  }
  void TearDown() override {
    DefinirReceptorSaidaPlugins(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd : {1, 2}) {
      if (salvos_[fd - 1] < 0) continue;
      dup2(salvos_[fd - 1], fd);
      close(salvos_[fd - 1]);
    }
    // GoogleTest's own report of a failure went to the stand-in as well.
    if (HasFailure())
      for (int fd : {1, 2}) std::cout << "--- terminal " << fd << ":\n" << NoTerminal(fd).substr(0, 4000) << "\n";
    TesteHost::TearDown();
  }

  std::string Terminal(int fd) const { return pasta_ + "/terminal" + std::to_string(fd); }
  std::string NoTerminal(int fd) const {
    std::ifstream in(Terminal(fd), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // One run as ExecutarLink does it, under a capture; the error it raised, if any.
  std::string Rodar(int32_t indice, bool esperaCaptura = true) {
    TCapturaSaida captura;
    EXPECT_EQ(captura.Ativa(), esperaCaptura);
    return MensagemDoErro([&] {
      DllHandler->SetArquivo(arquivo_);
      DllHandler->Carregar();
      DllHandler->EnviarConexao();
      DllHandler->Executar(indice);
    });
  }

  // Everything captured on one channel, joined.
  std::string Canal(const std::string& tipo) const {
    std::string texto;
    for (const auto& e : eventos_)
      if (e.tipo == tipo) texto += e.texto;
    return texto;
  }

  int salvos_[2] = {-1, -1};
  std::string arquivo_;
  TEventos eventos_;
};

struct TCasoCaptura {
  const char* nome;
  int32_t indice;
  std::string saida;
  std::string erro;
};
void PrintTo(const TCasoCaptura& c, std::ostream* os) { *os << c.nome; }

class CapturaPorCanal : public TesteCaptura, public ::testing::WithParamInterface<TCasoCaptura> {};

std::string Volume(char prefixo, int passo, bool comBloco) {
  std::string texto;
  char linha[16];
  for (int i = 0; i < 20000; i += passo) {
    std::snprintf(linha, sizeof linha, "%c%06d\n", prefixo, i);
    texto += linha;
    if (comBloco && i == 10000)
      for (int j = 0; j < (1 << 20); ++j) texto += static_cast<char>('a' + j % 26);
  }
  return texto;
}

}  // namespace

// Each channel whole and apart, the terminal untouched, and descriptors 1 and 2 back on the
// terminal afterwards. Between the two channels the order is only as the reader saw it.
TEST_P(CapturaPorCanal, TudoQueOPluginEscreveChegaEONadaAoTerminal) {
  EXPECT_EQ(Rodar(GetParam().indice), "");
  EXPECT_EQ(Canal("saida"), GetParam().saida);
  EXPECT_EQ(Canal("erro"), GetParam().erro);
  EXPECT_EQ(Canal("R"), "");

  ASSERT_EQ(write(1, "marca 1\n", 8), 8);
  ASSERT_EQ(write(2, "marca 2\n", 8), 8);
  EXPECT_EQ(NoTerminal(1), "marca 1\n");
  EXPECT_EQ(NoTerminal(2), "marca 2\n");
}

INSTANTIATE_TEST_SUITE_P(
    Casos, CapturaPorCanal,
    ::testing::Values(
        TCasoCaptura{"Stdio", 0, "linha de saída\nsem fim de linha", "linha de erro\n"},
        // More than a pipe holds on both, one write of 1 MiB among them: no deadlock, nothing lost.
        TCasoCaptura{"Volume", 1, Volume('s', 1, true), Volume('e', 2, false)},
        TCasoCaptura{"FechaASaida", 4, "", "sem saída padrão\n"},
        TCasoCaptura{"Filho", 5, "filho\n", "filho-erro\n"}),
    [](const auto& info) { return std::string(info.param.nome); });

// What the plug-in printed before a call into R comes before R's part, and a character cut
// in two by that call arrives whole after it.
TEST_F(TesteCaptura, OrdemEmVoltaDasChamadasAoR) {
  struct TCaso {
    int32_t indice;
    TEventos esperados;
  };
  const TCaso casos[] = {
      {2, {{"saida", "antes\n"}, {"R", "cat('R')"}, {"erro", "depois\n"}}},
      {3, {{"R", "x"}, {"saida", "é\n"}}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.indice);
    eventos_.clear();
    EXPECT_EQ(Rodar(c.indice), "");
    EXPECT_EQ(eventos_, c.esperados);
  }
}

TEST_F(TesteCaptura, ExitNoExecutaNaoPerdeOTextoAindaNoBuffer) {
  EXPECT_EQ(Rodar(7), "Erro em Executa() de " + arquivo_ + ": o plug-in tentou encerrar o programa (exit(0))");
  EXPECT_EQ(eventos_, (TEventos{{"saida", "antes de sair"}}));
}

// A grandchild that keeps the pipes open must not hold the run until it ends.
TEST_F(TesteCaptura, NetoQueSobreviveNaoPrendeAExecucao) {
  std::filesystem::create_directory(PastaWorkspace);
  EXPECT_EQ(Rodar(6), "");
  EXPECT_EQ(Canal("saida"), "neto\n");
  std::ifstream arquivoPid(PastaWorkspace + "neto.pid");
  pid_t neto = 0;
  ASSERT_TRUE(arquivoPid >> neto);
  EXPECT_EQ(kill(neto, 0), 0) << "o neto já terminou: o teste não prova nada";
  kill(neto, SIGKILL);
}

TEST_F(TesteCaptura, SemReceptorNadaECapturado) {
  DefinirReceptorSaidaPlugins(nullptr);
  EXPECT_EQ(Rodar(0, false), "");
  std::fflush(stdout);
  EXPECT_TRUE(eventos_.empty());
  EXPECT_EQ(NoTerminal(1), "linha de saída\nsem fim de linha");
  EXPECT_EQ(NoTerminal(2), "linha de erro\n");
}

TEST_F(TesteCaptura, SoUmaCapturaPorVez) {
  TCapturaSaida primeira;
  ASSERT_TRUE(primeira.Ativa());
  {
    TCapturaSaida segunda;
    EXPECT_FALSE(segunda.Ativa());
    std::fputs("dentro\n", stdout);
  }
  std::fputs("ainda dentro\n", stdout);
  primeira.Entregar();
  EXPECT_EQ(eventos_, (TEventos{{"saida", "dentro\nainda dentro\n"}}));
}

// A program started with 1 or 2 closed: the pipes must not take those numbers, and the closed
// descriptor is closed again afterwards.
TEST_F(TesteCaptura, DescritorFechadoNaPartidaVoltaFechado) {
  for (int fechado : {1, 2}) {
    eventos_.clear();
    const int guardado = dup(fechado);
    close(fechado);
    const std::string erro = Rodar(0);
    const bool continuaFechado = fcntl(fechado, F_GETFD) == -1 && errno == EBADF;
    dup2(guardado, fechado);
    close(guardado);
    SCOPED_TRACE(fechado);
    EXPECT_EQ(erro, "");
    EXPECT_TRUE(continuaFechado);
    EXPECT_EQ(Canal("saida"), "linha de saída\nsem fim de linha");
    EXPECT_EQ(Canal("erro"), "linha de erro\n");
  }
}
