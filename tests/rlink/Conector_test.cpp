// The connector's own logic against a recording server: the exact texts it sends, their
// order, and the messages it raises.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "RCom.h"
#include "ServidorFalso.h"
#include "uDefOndrix.h"
#include "Erros.h"
#include "Programa.h"

namespace fs = std::filesystem;

namespace {

// Fixture that gives each test its own folder, program and call record. The test and the fake
// server share the record through a shared_ptr, so the calls made by a connector's destructor can
// still be read after the connector is gone.
class ConectorFalso : public ::testing::Test {
 protected:
  void SetUp() override {
    programa_.emplace((pasta_ / "ondrix").string(), TModulos::Pastas);
    registro_ = std::make_shared<TRegistroServidor>();
  }
  void TearDown() override { programa_.reset(); }
  // Each call builds a new server on the same record, so entries pile up across connectors. The
  // constructor already sends a setwd, which is why tests clear the record before checking what a
  // later call sends.
  std::unique_ptr<TRConnector> Conectar() {
    return std::make_unique<TRConnector>(std::make_unique<TServidorFalso>(registro_));
  }
  std::string Pasta() const { return pasta_.string() + "/"; }

  TPastaTemporaria tmp_;
  // On a path ending in '/', parent_path() only strips that slash: "/tmp/x/" gives "/tmp/x", the
  // same folder. Pasta() puts the slash back. tmp_ must stay declared above, since this
  // initialiser reads it.
  fs::path pasta_ = fs::path(tmp_.Caminho()).parent_path();  // no trailing '/'
  std::optional<TPrograma> programa_;
  std::shared_ptr<TRegistroServidor> registro_;
};

}  // namespace

TEST_F(ConectorFalso, ConstrucaoIniciaRELevaAPastaDoPrograma) {
  auto c = Conectar();
  EXPECT_EQ(PastaAplicacao, Pasta());
  // chamadas holds every server call in order with its name, while comandos holds just the command
  // texts.
  EXPECT_EQ(registro_->chamadas,
            (std::vector<std::string>{"InitConnector(R)", "Evaluate(setwd(\"" + Pasta() + "\"))"}));
  EXPECT_EQ(c->WorkDir, Pasta());
}

TEST_F(ConectorFalso, SetWorkDirNormalizaAPasta) {
  struct Caso {
    std::string pasta, workDir, comando;
  };
  // A final '/' is added only when missing. The first folder ends in '\', which is not a separator
  // here, so WorkDir gains a '/', and each of its five backslashes is doubled in the command
  // alone.
  const Caso casos[] = {
      // A '\' is a character of a folder name here: kept, and escaped only in the R literal.
      {"C:\\Prog\\plugins\\Temp\\2\\", "C:\\Prog\\plugins\\Temp\\2\\/", "setwd(\"C:\\\\Prog\\\\plugins\\\\Temp\\\\2\\\\/\")"},
      {"/opt/ondrix/plugins/Temp/1", "/opt/ondrix/plugins/Temp/1/", "setwd(\"/opt/ondrix/plugins/Temp/1/\")"},
      {"/opt/ondrix/", "/opt/ondrix/", "setwd(\"/opt/ondrix/\")"},
      {"/a\\b/c", "/a\\b/c/", "setwd(\"/a\\\\b/c/\")"},
      {"/pasta com espaço/ç/", "/pasta com espaço/ç/", "setwd(\"/pasta com espaço/ç/\")"},
      // A quote in a folder name stays inside the R string literal.
      {"/x\"y/", "/x\"y/", "setwd(\"/x\\\"y/\")"},
  };
  auto c = Conectar();
  for (const auto& caso : casos) {
    registro_->comandos.clear();
    c->SetWorkDir(caso.pasta);
    EXPECT_EQ(c->WorkDir, caso.workDir);
    EXPECT_EQ(registro_->comandos, std::vector<std::string>{caso.comando});
  }
}

// LiteralR returns the inside of the literal without the surrounding quotes, so empty input stays
// empty. A backslash followed by a quote, two characters, becomes four. The bytes C0 AF are an
// overlong form that UTF-8 forbids, so both are escaped.
TEST_F(ConectorFalso, LiteralREscapaBarraEAspas) {
  struct Caso {
    std::string entrada, saida;
  };
  const Caso casos[] = {
      {"", ""},
      {"/home/user/plugins/Temp/1/script.R", "/home/user/plugins/Temp/1/script.R"},
      {"a\"b", "a\\\"b"},
      {"a\\b", "a\\\\b"},
      {"\\\"", "\\\\\\\""},
      {"ação'x", "ação'x"},
      // Bytes that are not UTF-8 (a name from another encoding, a sequence cut short) as \xNN,
      // which R's parser takes back to the same byte; the UTF-8 around them stays as it is.
      {"latin\xe9", "latin\\xe9"},
      {"ação\xff\\", "ação\\xff\\\\"},
      {"corte\xc3", "corte\\xc3"},
      {"\xc0\xaf", "\\xc0\\xaf"},
  };
  for (const auto& caso : casos) EXPECT_EQ(LiteralR(caso.entrada), caso.saida) << caso.entrada;
}

TEST_F(ConectorFalso, SourceFileDeArquivoPresente) {
  auto c = Conectar();
  // The temporary stream closes at the end of this statement, so the file is complete on disk
  // before SourceFile looks for it.
  std::ofstream(pasta_ / "script.R") << "x <- 1\n";
  registro_->comandos.clear();
  c->SourceFile("script.R");
  EXPECT_EQ(registro_->comandos, std::vector<std::string>{"source(\"" + Pasta() + "script.R\")"});
}

TEST_F(ConectorFalso, SourceFileDeArquivoAusenteNaoEnviaNada) {
  auto c = Conectar();
  registro_->comandos.clear();
  EXPECT_EQ(MensagemDoErro([&] { c->SourceFile("falta.R"); }), "File " + Pasta() + "falta.R not found");
  EXPECT_TRUE(registro_->comandos.empty());
}

TEST_F(ConectorFalso, SourceFileNaoConverteSeparadoresDoArquivo) {
  auto c = Conectar();
  fs::create_directories(pasta_ / "sub");
  std::ofstream(pasta_ / "sub" / "s.R") << "1\n";
  registro_->comandos.clear();
  c->SourceFile("sub/s.R");
  EXPECT_EQ(registro_->comandos, std::vector<std::string>{"source(\"" + Pasta() + "sub/s.R\")"});
  // The backslash is part of the name, so this asks for a file called "sub\s.R" directly in the
  // folder, not the one inside sub.
  EXPECT_EQ(MensagemDoErro([&] { c->SourceFile("sub\\s.R"); }), "File " + Pasta() + "sub\\s.R not found");
}

TEST_F(ConectorFalso, FalhasTrocamAMensagemDoServidorPelaDoConector) {
  auto c = Conectar();
  std::ofstream(pasta_ / "falha.R") << "stop('x')\n";
  std::string source = "source(\"" + Pasta() + "falha.R\")";
  // Failures are keyed by the exact command text, so the key must match what SourceFile builds,
  // full path included.
  registro_->falhas[source] = "Error in eval(ei, envir) : x";
  registro_->falhas["f()"] = "Error in f() : inner";
  EXPECT_EQ(MensagemDoErro([&] { c->SourceFile("falha.R"); }), "Error sourcing " + Pasta() + "falha.R to R");
  EXPECT_EQ(MensagemDoErro([&] { c->Execute("f()"); }), "Error EvaluateNoReturn \"f()\"");
  // Unlike Execute, EvaluateNoReturn lets the server's own text through. The failed command is
  // still recorded.
  EXPECT_EQ(MensagemDoErro([&] { c->EvaluateNoReturn("f()"); }), "Error in f() : inner");
  EXPECT_EQ(registro_->comandos.back(), "f()");
}

TEST_F(ConectorFalso, DestrutorFechaGraficosAntesDeFechar) {
  auto c = Conectar();
  c->Execute("plot(1)");
  c.reset();
  // Stops the test here if there are fewer than two calls, because end() - 2 would then be out of
  // range.
  ASSERT_GE(registro_->chamadas.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(registro_->chamadas.end() - 2, registro_->chamadas.end()),
            (std::vector<std::string>{"Evaluate(graphics.off())", "CloseConnector"}));
}

TEST_F(ConectorFalso, DestrutorFechaMesmoQuandoGraphicsOffFalha) {
  auto c = Conectar();
  registro_->falhas["graphics.off()"] = "R ended (exit status 0)";
  // Destructors are noexcept by default, so an error escaping this one would end the whole test
  // program instead of failing the expectation.
  EXPECT_NO_THROW(c.reset());
  EXPECT_EQ(registro_->chamadas.back(), "CloseConnector");
}

TEST_F(ConectorFalso, FalhaAoIniciarNaoDaConector) {
  registro_->falharInit = true;
  EXPECT_EQ(MensagemDoErro([&] { Conectar(); }), "R not found");
  EXPECT_EQ(registro_->chamadas, std::vector<std::string>{"InitConnector(R)"});

  registro_->falharInit = false;
  // Drops the first attempt's call, so the count of two below covers only InitConnector and the
  // failed setwd.
  registro_->chamadas.clear();
  registro_->falhas["setwd(\"" + Pasta() + "\")"] = "cannot change working directory";
  EXPECT_EQ(MensagemDoErro([&] { Conectar(); }), "Error EvaluateNoReturn \"setwd(\"" + Pasta() + "\")\"");
  // No connector results, so no graphics.off() and no close either.
  EXPECT_EQ(registro_->chamadas.size(), 2u);
}

TEST_F(ConectorFalso, WrapperTentaDeNovoDepoisDeFalhar) {
  registro_->falharInit = true;
  // Uses the wrapper directly because the same object has to survive the failed start and be
  // initialised again, which a throwing TRConnector constructor does not allow.
  TStatConnector s(std::make_unique<TServidorFalso>(registro_));
  EXPECT_EQ(MensagemDoErro([&] { s.InitConnector("R"); }), "R not found");
  registro_->falharInit = false;
  EXPECT_NO_THROW(s.InitConnector("R"));
  registro_->codigoErro = 7;
  registro_->mensagemErro = "texto";
  EXPECT_EQ(s.GetErrorCode(), 7);
  EXPECT_EQ(s.GetErrorMessage(), "texto");
}

TEST_F(ConectorFalso, InicializarEFinalizarEsvaziamOConector) {
  // Leaves the global connector empty without starting R. FinalizarRCom then destroys whatever it
  // holds, which shows as the final CloseConnector.
  InicializarRCom();
  EXPECT_FALSE(ConectorR);
  ConectorR = Conectar();
  FinalizarRCom();
  EXPECT_FALSE(ConectorR);
  EXPECT_EQ(registro_->chamadas.back(), "CloseConnector");
}
