// R's questions against real R: with a listener each interactive call reaches it as a question
// and R waits for the answer (given, cancelled, end of input); without one the host answers as
// it always did. While R waits, an interrupt stops the command, and a Fechar or the channel's
// end stops the host.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Erros.h"
#include "Programa.h"
#include "Protocolo.h"
#include "RCom.h"

namespace fs = std::filesystem;
using TTipo = TPerguntaR::TTipo;
using TEstado = TRespostaR::TEstado;

namespace {

TPerguntaR Linha(std::string prompt) {
  TPerguntaR p;
  p.texto = std::move(prompt);
  return p;
}
TPerguntaR Lista(std::string titulo, std::vector<std::string> opcoes, bool multipla = false, std::vector<int> marcadas = {}) {
  TPerguntaR p;
  p.tipo = TTipo::Lista;
  p.texto = std::move(titulo);
  p.opcoes = std::move(opcoes);
  p.multipla = multipla;
  p.marcadas = std::move(marcadas);
  return p;
}
TPerguntaR SimNao(std::string mensagem, std::optional<bool> padrao, std::vector<std::string> rotulos = {"Yes", "No", "Cancel"}) {
  TPerguntaR p;
  p.tipo = TTipo::SimNao;
  p.texto = std::move(mensagem);
  p.padrao = padrao;
  p.rotulos = std::move(rotulos);
  return p;
}
TPerguntaR Arquivo(bool novo) {
  TPerguntaR p;
  p.tipo = TTipo::Arquivo;
  p.novo = novo;
  return p;
}

TRespostaR Texto(std::string t) { return TRespostaR{TEstado::Dada, std::move(t), {}, {}, false}; }
TRespostaR Caminhos(std::vector<std::string> c) { return TRespostaR{TEstado::Dada, {}, std::move(c), {}, false}; }
TRespostaR Escolhidas(std::vector<int> e) { return TRespostaR{TEstado::Dada, {}, {}, std::move(e), false}; }
TRespostaR Sim(bool sim) { return TRespostaR{TEstado::Dada, {}, {}, {}, sim}; }
const TRespostaR Cancelar{TEstado::Cancelada, {}, {}, {}, false};
const TRespostaR Fim{TEstado::FimDaEntrada, {}, {}, {}, false};

class TestePerguntas : public ::testing::Test {
 protected:
  void SetUp() override {
    programa_.emplace((pasta_ / "ondrix").string(), TModulos::Pastas);
    c_ = std::make_unique<TRConnector>();
    auto saida = saida_;
    Controle().SetOutputListener([saida](TCanalSaida, std::string_view t) { saida->append(t); });
  }
  void TearDown() override {
    c_.reset();
    programa_.reset();
  }
  IControleServidor& Controle() { return *c_->Controle(); }

  // Every question is recorded; the next scripted answer, if any, goes back at once.
  void Responder(std::deque<TRespostaR> respostas) {
    respostas_ = std::move(respostas);
    perguntas_.clear();
    encerradas_ = 0;
    Controle().SetQuestionListener([this](const TPerguntaR* p) {
      if (!p) {
        ++encerradas_;
        return;
      }
      perguntas_.push_back(*p);
      if (respostas_.empty()) return;
      const TRespostaR r = respostas_.front();
      respostas_.pop_front();
      Controle().Answer(r);
    });
  }
  // R's message of a failing command, or "".
  std::string Rodar(const std::string& comando) {
    return MensagemDoErro([&] { c_->Execute(comando); }).empty() ? std::string() : c_->GetErrorMessage();
  }

  TPastaTemporaria tmp_;
  fs::path pasta_ = fs::path(tmp_.Caminho()).parent_path();
  std::optional<TPrograma> programa_;
  std::unique_ptr<TRConnector> c_;
  std::shared_ptr<std::string> saida_ = std::make_shared<std::string>();
  std::deque<TRespostaR> respostas_;
  std::vector<TPerguntaR> perguntas_;
  int encerradas_ = 0;
};

}  // namespace

TEST_F(TestePerguntas, CadaChamadaInterativaPerguntaEUsaAResposta) {
  TPerguntaR arquivos;
  arquivos.tipo = TTipo::Arquivos;
  arquivos.texto = "Abrir";
  arquivos.multipla = true;
  arquivos.inicial = "/tmp/x.R";
  arquivos.filtros = {{"Scripts R (*.R)", "*.R;*.r"}, {"Todos os arquivos (*.*)", "*.*"}};
  TPerguntaR umArquivo = arquivos;
  umArquivo.multipla = false;
  umArquivo.texto = "Select files";
  umArquivo.inicial = "";
  umArquivo.filtros = {{"Todos os arquivos (*.*)", "*.*"}};
  const struct {
    const char* nome;
    std::string comando;  // checks R's side itself
    std::deque<TRespostaR> respostas;
    std::vector<TPerguntaR> perguntas;
    std::string erro;  // R's message, when the command must fail
  } casos[] = {
      {"readline", "stopifnot(identical(readline('Nome? '), 'Ana'))", {Texto("Ana")}, {Linha("Nome? ")}, ""},
      {"readline, accented", "stopifnot(identical(readline(), 'ação'))", {Texto("ação")}, {Linha("")}, ""},
      {"readline, end of input", "stopifnot(identical(readline('N? '), ''))", {Fim}, {Linha("N? ")}, ""},
      {"readline, Cancelar interrupts", "readline('N? '); cat('não chega\\n')", {Cancelar}, {Linha("N? ")}, "Error: interrupted"},
      {"scan until an empty line", "stopifnot(identical(scan(quiet = TRUE), c(1, 2, 3)))", {Texto("1 2"), Texto("3"), Texto("")},
       {Linha("1: "), Linha("3: "), Linha("4: ")}, ""},
      {"readLines on the console until end of input", "stopifnot(identical(readLines(stdin()), c('a', 'b')))",
       {Texto("a"), Texto("b"), Fim}, {Linha(""), Linha(""), Linha("")}, ""},
      {"readLines('stdin') reads the console too", "stopifnot(identical(readLines('stdin', n = 1), 'linha'))",
       {Texto("linha")}, {Linha("")}, ""},
      {"scan('stdin')", "stopifnot(identical(scan('stdin', what = '', quiet = TRUE), c('a', 'b')))", {Texto("a b"), Fim},
       {Linha("1: "), Linha("3: ")}, ""},
      {"two lines in one answer are two reads", "a <- readline('1? '); b <- readline('2? '); stopifnot(a == 'x', b == 'y')",
       {Texto("x\ny")}, {Linha("1? ")}, ""},
      {"file.choose", "stopifnot(identical(file.choose(), '/tmp/a b/ç.csv'))", {Caminhos({"/tmp/a b/ç.csv"})}, {Arquivo(false)}, ""},
      {"file.choose(new = TRUE)", "stopifnot(identical(file.choose(TRUE), '/tmp/novo.txt'))", {Caminhos({"/tmp/novo.txt"})},
       {Arquivo(true)}, ""},
      {"file.choose, Cancelar is R's own error", "file.choose()", {Cancelar}, {Arquivo(false)},
       "Error in file.choose() : file choice cancelled"},
      {"choose.files, several", "stopifnot(identical(choose.files('/tmp/x.R', 'Abrir', filters = Filters[c('R', 'All'), ], index = 1), c('/a', '/b')))",
       {Caminhos({"/a", "/b"})}, {arquivos}, ""},
      {"choose.files, one, cancelled", "stopifnot(identical(choose.files(multi = FALSE, filters = Filters['All', , drop = FALSE]), character()))",
       {Cancelar}, {umArquivo}, ""},
      {"menu", "stopifnot(identical(menu(c('a', 'b', 'c'), title = 'Qual?'), 2L))", {Escolhidas({1})},
       {Lista("Qual?", {"a", "b", "c"})}, ""},
      {"menu, cancelled", "stopifnot(identical(menu(c('a', 'b')), 0L))", {Cancelar}, {Lista("", {"a", "b"})}, ""},
      {"menu with graphics = TRUE", "stopifnot(identical(menu(c('a', 'b'), graphics = TRUE), 1L))", {Escolhidas({0})},
       {Lista("", {"a", "b"})}, ""},
      {"select.list, one preselected", "stopifnot(identical(select.list(c('x', 'y'), 'y'), 'x'))", {Escolhidas({0})},
       {Lista("", {"x", "y"}, false, {1})}, ""},
      {"select.list, several", "stopifnot(identical(select.list(c('a', 'b', 'c'), c('a', 'c'), TRUE, 'T'), c('b', 'c')))",
       {Escolhidas({2, 1})}, {Lista("T", {"a", "b", "c"}, true, {0, 2})}, ""},
      {"select.list, several, cancelled", "stopifnot(identical(select.list(c('a', 'b'), multiple = TRUE), character()))",
       {Cancelar}, {Lista("", {"a", "b"}, true)}, ""},
      {"select.list, one, cancelled", "stopifnot(identical(select.list(c('a', 'b')), ''))", {Cancelar}, {Lista("", {"a", "b"})}, ""},
      {"askYesNo yes", "stopifnot(isTRUE(askYesNo('Continuar?')))", {Sim(true)}, {SimNao("Continuar?", true)}, ""},
      {"askYesNo no, default no", "stopifnot(isFALSE(askYesNo('Apagar?', FALSE)))", {Sim(false)}, {SimNao("Apagar?", false)}, ""},
      {"askYesNo cancelled, the script's words", "stopifnot(is.na(askYesNo('E?', NA, 'Sim/Não/Deixa')))", {Cancelar},
       {SimNao("E?", std::nullopt, {"Sim", "Não", "Deixa"})}, ""},
      {"askYesNo through the script's own function asks nothing",
       "op <- options(askYesNo = function(msg, ...) 'meu'); stopifnot(identical(askYesNo('?'), 'meu')); options(op)", {}, {}, ""},
  };
  for (const auto& caso : casos) {
    Responder(caso.respostas);
    EXPECT_EQ(Rodar(caso.comando), caso.erro) << caso.nome;
    EXPECT_EQ(perguntas_, caso.perguntas) << caso.nome;
    EXPECT_TRUE(respostas_.empty()) << caso.nome << ": answers left";
    EXPECT_EQ(Rodar("invisible(NULL)"), "") << caso.nome;
  }
  // A query's console read gets end of input, even with a window answering.
  Responder({Texto("não")});
  EXPECT_EQ(c_->Consultar("readline('q? ')"), (std::vector<std::optional<std::string>>{""}));
  EXPECT_TRUE(perguntas_.empty());
}

TEST_F(TestePerguntas, OQueFoiDigitadoApareceDepoisDoPrompt) {
  Responder({Texto("Ana"), Fim});
  saida_->clear();
  EXPECT_EQ(Rodar("a <- readline('Nome? '); b <- readline('Idade? '); cat('fim\\n')"), "");
  EXPECT_EQ(*saida_, "Nome? Ana\nIdade? \nfim\n");
}

TEST_F(TestePerguntas, SemQuemRespondaORespondeComoSempre) {
  // The host alone (no listener), and a listener that was taken away again.
  const std::string casos[] = {
      "stopifnot(identical(readline('N? '), ''))",
      "stopifnot(identical(scan(quiet = TRUE), numeric()))",
      "stopifnot(identical(readLines('stdin'), character()))",
      "stopifnot(identical(tryCatch(file.choose(), error = conditionMessage), 'file choice cancelled'))",
      "stopifnot(identical(choose.files(), character()))",
      "stopifnot(identical(select.list(c('a', 'b'), multiple = TRUE), character()))",
      "stopifnot(isTRUE(askYesNo('?')))",
  };
  for (int rodada = 0; rodada < 2; ++rodada) {
    for (const auto& comando : casos) EXPECT_EQ(Rodar(comando), "") << rodada << ": " << comando;
    Responder({Texto("x")});
    EXPECT_EQ(Rodar("stopifnot(identical(readline(), 'x'))"), "");
    Controle().SetQuestionListener(nullptr);
  }
}

TEST_F(TestePerguntas, InterrupcaoEnquantoORAguarda) {
  Responder({});  // nobody answers
  bool interrompido = false;
  Controle().SetWaiter([&](int fd) {
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 20);
    if (!perguntas_.empty() && !interrompido) {
      interrompido = true;
      Controle().Interrupt();
    }
  });
  EXPECT_EQ(Rodar("x <- readline('N? '); writeLines('não', 'chegou.txt')"), "Error: interrupted");
  EXPECT_EQ(perguntas_.size(), 1u);
  EXPECT_EQ(encerradas_, 1);  // the listener heard that the question no longer waits
  EXPECT_FALSE(fs::exists(pasta_ / "ondrix" / "chegou.txt"));
  Controle().SetWaiter(nullptr);
  // R goes on, and asks again the next time.
  Responder({Texto("de novo")});
  EXPECT_EQ(Rodar("stopifnot(identical(readline(), 'de novo'))"), "");
  // An answer that comes after its question ended is dropped.
  Controle().Answer(Texto("tarde"));
  EXPECT_EQ(Rodar("invisible(NULL)"), "");
}

TEST_F(TestePerguntas, FecharOuFimDoCanalEnquantoORAguardaEncerraOHost) {
  const struct {
    const char* nome;
    std::function<void(int fd)> acao;
  } casos[] = {
      {"Fechar", [](int fd) { protocolo::Enviar(fd, protocolo::TMensagem{protocolo::TTipo::Fechar, 0, {}}); }},
      {"channel's end", [](int fd) { shutdown(fd, SHUT_WR); }},
  };
  for (const auto& caso : casos) {
    if (!c_) {
      c_ = std::make_unique<TRConnector>();
      Controle().SetOutputListener([](TCanalSaida, std::string_view) {});
    }
    Responder({});
    bool feito = false;
    Controle().SetWaiter([&](int fd) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 20);
      if (!perguntas_.empty() && !feito) {
        feito = true;
        caso.acao(fd);
      }
    });
    EXPECT_NE(MensagemDoErro([&] { c_->Execute("readline('N? ')"); }), "") << caso.nome;
    EXPECT_TRUE(feito) << caso.nome;
    Controle().SetWaiter(nullptr);
    // The host ended by itself: the next command finds R gone.
    EXPECT_NE(MensagemDoErro([&] { c_->Execute("invisible(NULL)"); }), "") << caso.nome;
    EXPECT_EQ(c_->GetErrorCode(), ErroRTerminado) << caso.nome << ": " << c_->GetErrorMessage();
    c_.reset();
  }
}
