// Queries against real R: the value of an expression as text, NA kept apart from "NA", R's
// own error text, nothing left behind in the session (output, .Last.value, task callbacks,
// warnings, the last error and its traceback), and pages larger than one read of the channel.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Erros.h"
#include "Programa.h"
#include "RCom.h"
#include "ServidorFalso.h"

namespace fs = std::filesystem;

namespace {

using TValores = std::vector<std::optional<std::string>>;

class TesteConsulta : public ::testing::Test {
 protected:
  void SetUp() override {
    programa_.emplace((pasta_ / "ondrix").string(), TModulos::Pastas);
    c_ = std::make_unique<TRConnector>();
    auto saida = saida_;
    c_->Controle()->SetOutputListener([saida](TCanalSaida, std::string_view t) { saida->append(t); });
  }
  void TearDown() override {
    c_.reset();
    programa_.reset();
  }
  // R's message of a query that fails, or "" when it does not.
  std::string ErroR(const std::string& codigo) {
    try {
      c_->Consultar(codigo);
    } catch (const TErroComandoR& e) {
      EXPECT_EQ(std::string(e.what()), "Error Query \"" + codigo + "\"");
      return e.MensagemR();
    }
    return {};
  }

  TPastaTemporaria tmp_;
  fs::path pasta_ = fs::path(tmp_.Caminho()).parent_path();
  std::optional<TPrograma> programa_;
  std::unique_ptr<TRConnector> c_;
  std::shared_ptr<std::string> saida_ = std::make_shared<std::string>();
};

}  // namespace

TEST_F(TesteConsulta, ValoresComoTexto) {
  const std::optional<std::string> NA;
  const struct {
    const char* codigo;
    TValores valores;
  } casos[] = {
      {"letters[1:3]", {"a", "b", "c"}},
      {"c('a', NA, '', 'NA')", {"a", NA, "", "NA"}},
      {"character(0)", {}},
      {"NULL", {}},
      {"c(1.5, NA, -2)", {"1.5", NA, "-2"}},
      {"c(TRUE, NA)", {"TRUE", NA}},
      {"factor(c('y', 'x', NA))", {"y", "x", NA}},
      {"as.Date('2024-02-29') + 0:1", {"2024-02-29", "2024-03-01"}},
      {"'ação – 日本'", {"ação – 日本"}},
      // A string R keeps in Latin-1 arrives as UTF-8.
      {"iconv('ação', 'UTF-8', 'latin1')", {"ação"}},
      {"'a\\nb\\tc'", {"a\nb\tc"}},
      // A value that is a call is not evaluated again on its way to text.
      {"quote(x + y)", {"+", "x", "y"}},
      {"q1 <- 'um'; paste(q1, 'dois')", {"um dois"}},
  };
  for (const auto& caso : casos) EXPECT_EQ(c_->Consultar(caso.codigo), caso.valores) << caso.codigo;
}

TEST_F(TesteConsulta, ErrosDoRComOTextoDoR) {
  c_->Execute("f <- function() g(); g <- function() stop('dentro')");
  const struct {
    const char* codigo;
    const char* mensagem;
  } casos[] = {
      {"stop('não')", "Error: não"},
      {"log('a')", "Error in log(\"a\") : non-numeric argument to mathematical function"},
      {"f()", "Error in g() : dentro"},  // the calls behind it are not part of the message
      {"nao_existe", "Error: object 'nao_existe' not found"},
      {"mean", "Error in as.character(valor) : \n  cannot coerce type 'closure' to vector of type 'character'"},
      {"'ok'; stop('segundo')", "Error: segundo"},
  };
  for (const auto& caso : casos) EXPECT_EQ(ErroR(caso.codigo), caso.mensagem) << caso.codigo;
  EXPECT_NE(ErroR("1 +").find("unexpected end of input"), std::string::npos);
  // R goes on answering.
  EXPECT_EQ(c_->Consultar("'ainda'"), TValores{"ainda"});
  EXPECT_NO_THROW(c_->Execute("invisible(1)"));
}

TEST_F(TesteConsulta, NadaFicaNaSessao) {
  c_->Execute("invisible(addTaskCallback(function(...) { cat('tarefa\\n'); TRUE }))");
  c_->Execute("h <- function() stop('primeiro')");
  EXPECT_THROW(c_->Execute("h()"), TErroComandoR);
  c_->Execute("tb <- .Traceback; stopifnot(length(tb) == 2)");
  c_->Execute("w0 <- getOption('warn'); x <- 'antes'");
  saida_->clear();
  EXPECT_EQ(c_->Consultar("{ print('oi'); cat('c\\n'); message('m'); warning('w'); 'v' }"), TValores{"v"});
  EXPECT_EQ(ErroR("{ warning('w2'); (function() stop('consulta'))() }"), "Error in (function() stop(\"consulta\"))() : consulta");
  EXPECT_EQ(*saida_, "");
  // No callback ran for the queries, no warning waits for the next command, .Last.value is the
  // command's, and the traceback is the last command's.
  EXPECT_NO_THROW(c_->Execute(
      "stopifnot(identical(.Last.value, 'antes'), identical(.Traceback, tb), identical(getOption('warn'), w0))"))
      << c_->GetErrorMessage();
  EXPECT_EQ(*saida_, "tarefa\n") << c_->GetErrorMessage();
}

TEST_F(TesteConsulta, PaginaGrande) {
  // Far more than one read of the channel, with NAs and multi-byte text among the elements.
  c_->Execute("v <- sprintf('linha %d — ç', 1:200000); v[seq(7, 2e5, 7)] <- NA");
  const TValores valores = c_->Consultar("v");
  ASSERT_EQ(valores.size(), 200000u);
  for (size_t i : {0u, 5u, 6u, 7u, 199998u, 199999u}) {
    if ((i + 1) % 7 == 0)
      EXPECT_FALSE(valores[i]) << i;
    else
      EXPECT_EQ(valores[i], "linha " + std::to_string(i + 1) + " — ç") << i;
  }
  size_t ausentes = 0;
  for (const auto& v : valores) ausentes += !v;
  EXPECT_EQ(ausentes, 200000u / 7);
  EXPECT_EQ(c_->Consultar("paste(rep('x', 1e6), collapse = '')")[0]->size(), 1000000u);
}

TEST_F(TesteConsulta, SoEntrePedidos) {
  // From the output listener during a command: refused, and the command is not disturbed.
  std::string recusa;
  c_->Controle()->SetOutputListener([&](TCanalSaida, std::string_view) {
    if (recusa.empty()) recusa = MensagemDoErro([&] { c_->Consultar("'x'"); });
  });
  EXPECT_NO_THROW(c_->Execute("cat('saída\\n'); Sys.sleep(0.2); cat('mais\\n')"));
  EXPECT_EQ(recusa, "Error Query \"'x'\"");
  EXPECT_EQ(c_->GetErrorMessage(), "");
  EXPECT_EQ(c_->Consultar("'depois'"), TValores{"depois"});
  // Once R has ended, a query says so.
  EXPECT_THROW(c_->Execute("quit('no')"), TErroComandoR);
  try {
    c_->Consultar("'x'");
    ADD_FAILURE() << "a query after R ended";
  } catch (const TErroComandoR& e) {
    EXPECT_NE(e.MensagemR().find("R ended"), std::string::npos) << e.MensagemR();
  }
}

TEST(ConsultaSemServidor, ServidorSemConsultasDizQueNaoAsTem) {
  TStatConnector c(std::make_unique<TServidorFalso>(std::make_shared<TRegistroServidor>()));
  EXPECT_EQ(MensagemDoErro([&] { c.Query("'x'"); }), "This R server answers no queries");
}
