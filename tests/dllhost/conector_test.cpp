// The C structure plug-ins receive for the current R connection, driving a recording server.
#include <cstring>
#include <fstream>

#include "ApoioPlugins.h"
#include "ServidorFalso.h"
#include "ondrix_plugin.h"

namespace {

// Fixture that builds a connector over a recording server, loads the recorder plug-in and keeps
// the structure pointer that plug-in was handed, so tests can call through it as the plug-in
// would.
class TesteConector : public TesteHost {
 protected:
  // Order matters: ConectorR must exist before EnviarConexao, or the plug-in would be sent NULL
  // and the final assertion would stop the test before its body.
  void SetUp() override {
    TesteHost::SetUp();
    servidor_ = std::make_shared<TRegistroServidor>();
    ConectorR = std::make_unique<TRConnector>(std::make_unique<TServidorFalso>(servidor_));
    // Drops anything recorded while the connector was being built, so later comparisons see only
    // the test's own commands.
    servidor_->comandos.clear();
    arquivo_ = Copia("plugin_gravador");
    DllHandler = std::make_unique<TDllHandler>();
    DllHandler->SetArquivo(arquivo_);
    DllHandler->Carregar();
    DllHandler->EnviarConexao();
    conector_ = Funcao<const OndrixConectorR* (*)()>(*DllHandler, "Gravador_Conector")();
    ASSERT_NE(conector_, nullptr);
  }

  using Funcao_t = int32_t (*)(void*, const char*, char*, size_t);
  // Calls one of the structure's functions as a C plug-in would; returns its result and text.
  std::pair<int32_t, std::string> Chamar(Funcao_t funcao, const char* argumento) {
    char erro[512];
    // The buffer starts without a zero byte, so an expected text can match only if the call wrote
    // both the text and its terminator.
    std::memset(erro, 'x', sizeof erro);
    const int32_t r = funcao(conector_->contexto, argumento, erro, sizeof erro);
    // On success the buffer is not read: a nonzero result always comes with an empty string.
    return {r, r ? std::string() : std::string(erro)};
  }

  // Shared with the fake server inside ConectorR, so a test can plant failures and read commands,
  // even after the connector is destroyed.
  std::shared_ptr<TRegistroServidor> servidor_;
  std::string arquivo_;
  const OndrixConectorR* conector_ = nullptr;
};

}  // namespace

TEST_F(TesteConector, PluginDirigeOR) {
  EXPECT_EQ(conector_->versao, static_cast<uint32_t>(ONDRIX_PLUGIN_API_VERSION));
  // The recorder's Executa(4) sends "gravador <- 4" through the structure. Its log line ends in a
  // space because the error text after the result is empty.
  DllHandler->Executar(4);
  EXPECT_NE(std::string(Funcao<const char* (*)()>(*DllHandler, "Gravador_Registro")())
                .find("Send_RConnection(versao 1)\nExecuta(4)\nExecute -> 1 \n"),
            std::string::npos);

  const std::string dados = pasta_ + "/dados";
  std::filesystem::create_directory(dados);
  std::ofstream(dados + "/script.R") << "y <- 2\n";
  // The path goes in without a final slash, and the command recorded below has one.
  EXPECT_EQ(Chamar(conector_->SetWorkDir, dados.c_str()), std::make_pair(1, std::string()));
  // The bare name is resolved against the directory set just before, so SetWorkDir has to come
  // first.
  EXPECT_EQ(Chamar(conector_->SourceFile, "script.R"), std::make_pair(1, std::string()));
  EXPECT_EQ(Chamar(conector_->Execute, "z <- \"é\""), std::make_pair(1, std::string()));
  EXPECT_EQ(servidor_->comandos,
            (std::vector<std::string>{"gravador <- 4", "setwd(\"" + dados + "/\")",
                                      "source(\"" + dados + "/script.R\")", "z <- \"é\""}));
}

// A command R refused comes back with R's own message, not the connector's wrapper around it;
// what fails before R is reached keeps the connector's text.
TEST_F(TesteConector, FalhasVoltamComOTextoDoR) {
  // Failures are keyed by the exact command text the server receives, so the quotes and the added
  // slash in the keys below must match.
  servidor_->falhas["stop(\"x\")"] = "Error: x";
  std::ofstream(pasta_ + "/quebrado.R") << "stop(1)\n";
  ASSERT_EQ(Chamar(conector_->SetWorkDir, pasta_.c_str()).first, 1);
  servidor_->falhas["source(\"" + pasta_ + "/quebrado.R\")"] = "Error in eval(ei, envir) : 1";
  servidor_->falhas["setwd(\"/nao/existe/\")"] = "Error in setwd(\"/nao/existe/\") : cannot change working directory";

  struct Caso {
    Funcao_t funcao;
    const char* argumento;
    std::string texto;
  };
  // "ausente.R" has no planted failure: its text comes from the connector, as do the two NULL
  // cases.
  const Caso casos[] = {
      {conector_->Execute, "stop(\"x\")", "Error: x"},
      {conector_->SourceFile, "quebrado.R", "Error in eval(ei, envir) : 1"},
      {conector_->SourceFile, "ausente.R", "File " + pasta_ + "/ausente.R not found"},
      {conector_->SetWorkDir, "/nao/existe", "Error in setwd(\"/nao/existe/\") : cannot change working directory"},
      {conector_->Execute, nullptr, "NULL text passed to the R connection"},
      {conector_->SetWorkDir, nullptr, "NULL text passed to the R connection"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    EXPECT_EQ(Chamar(c.funcao, c.argumento), std::make_pair(0, c.texto));
  }
}

TEST_F(TesteConector, TextoDeErroCortadoParaCaber) {
  const std::string completo = "Error in ação() : não há";
  servidor_->falhas["ação()"] = completo;
  // A byte offset, not a character count: "ç" takes two bytes in UTF-8 and starts here at byte 10.
  const size_t antesDoC = completo.find("ç");
  struct Caso {
    size_t tamanho;
    std::string esperado;
  };
  // Sizes include the terminator. Size 12 leaves 11 bytes for text, which would end inside "ç", so
  // 10 are expected; size 13 leaves 12 and "ç" fits whole.
  const Caso casos[] = {
      {1, ""},
      {8, completo.substr(0, 7)},
      {antesDoC + 2, completo.substr(0, antesDoC)},  // room for half of "ç": none of it is copied
      {antesDoC + 3, completo.substr(0, antesDoC + 2)},
      {completo.size() + 1, completo},
      {completo.size() + 50, completo},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.tamanho);
    // Four spare bytes follow the size the call is told about, so a write just past the end shows
    // up without leaving the vector.
    std::vector<char> erro(c.tamanho + 4, 'x');
    EXPECT_EQ(conector_->Execute(conector_->contexto, "ação()", erro.data(), c.tamanho), 0);
    EXPECT_EQ(std::string(erro.data()), c.esperado);
    EXPECT_EQ(erro[c.tamanho], 'x');  // nothing written past the buffer
  }
  // With size 0 not even a terminator may be written, and a null buffer must still give the plain
  // failure result.
  char intocado = 'x';
  EXPECT_EQ(conector_->Execute(conector_->contexto, "ação()", &intocado, 0), 0);
  EXPECT_EQ(intocado, 'x');
  EXPECT_EQ(conector_->Execute(conector_->contexto, "ação()", nullptr, 100), 0);
}

TEST_F(TesteConector, EstruturaDeUmaConexaoQueAcabouFalha) {
  ConectorR.reset();
  // Cleared after the reset, so anything sent while closing does not count against the empty list
  // expected at the end.
  servidor_->comandos.clear();
  EXPECT_EQ(Chamar(conector_->Execute, "x <- 1"), std::make_pair(0, std::string("Not connected to R")));
  // The next run passes NULL; the old pointer keeps failing rather than reaching a freed object.
  DllHandler->Carregar();
  DllHandler->EnviarConexao();
  EXPECT_EQ(Funcao<const OndrixConectorR* (*)()>(*DllHandler, "Gravador_Conector")(), nullptr);
  EXPECT_EQ(Chamar(conector_->Execute, "x <- 1"), std::make_pair(0, std::string("Not connected to R")));
  EXPECT_TRUE(servidor_->comandos.empty());
}
