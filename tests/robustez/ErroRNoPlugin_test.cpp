// A native plug-in's call into real R that R refuses gives the plug-in R's own message, the one
// R prints for the error, not the connector's wrapper that names only the command.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "Arquivos.h"
#include "Erros.h"
#include "MensagensGravadas.h"
#include "Programa.h"
#include "RCom.h"
#include "ZipCru.h"
#include "uDefOndrix.h"
#include "uImpParse.h"

TEST(ErroRNoPlugin, OPluginRecebeAMensagemDoProprioR) {
  // R's messages in English whatever the machine's language, so they can be written here.
  setenv("LANGUAGE", "en", 1);
  TPastaTemporaria tmp;
  TPrograma programa(tmp.Caminho());
  EscreverArquivo(PastaPlugins + "erro.zip",
                  ZipCru({{"index", Indice("R", "erro_r.so")},
                          {"erro_r.so", LerArquivo(std::string(ONDRIX_PLUGINS_ROBUSTEZ) + "plugin_erro_r.so")}}));
  TMensagensGravadas mensagens;
  TAtalhos atalhos;
  atalhos.Carregar();
  ASSERT_TRUE(mensagens.caixas.empty());
  const TLink& link = *atalhos.Secoes.Itens.at(0)->Itens.at(0);
  EscreverArquivo(tmp.Caminho() + "para.R", "x <- 1\nstop('o script parou')\n");

  ConectorR = std::make_unique<TRConnector>();
  void* modulo = dlopen((link.Pasta + link.Arquivo).c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(modulo, nullptr);
  const auto pedir = reinterpret_cast<void (*)(const char*, const char*)>(dlsym(modulo, "ErroR_Pedir"));
  const auto texto = reinterpret_cast<const char* (*)()>(dlsym(modulo, "ErroR_Texto"));

  struct TCaso {
    const char* funcao;
    std::string argumento;
    std::string mensagem;
  };
  const TCaso casos[] = {
      {"Execute", "stop('sem dados')", "Error: sem dados"},
      {"Execute", "objeto_inexistente + 1", "Error: object 'objeto_inexistente' not found"},
      {"Execute", "log('a')", "Error in log(\"a\") : non-numeric argument to mathematical function"},
      {"Execute", "x <- (", "Error in parse(text = \"x <- (\") : <text>:2:0: unexpected end of input\n1: x <- (\n   ^"},
      // Short, so R keeps it on one line (it breaks a long one after the call).
      {"SetWorkDir", "/nao_existe", "Error in setwd(\"/nao_existe/\") : cannot change working directory"},
      {"SetWorkDir", tmp.Caminho(), ""},
      {"SourceFile", "para.R", "Error in eval(ei, envir) : o script parou"},
      // No R involved: the connector's own text.
      {"SourceFile", "ausente.R", "File " + tmp.Caminho() + "ausente.R not found"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.funcao) + " " + c.argumento);
    pedir(c.funcao, c.argumento.c_str());
    EXPECT_EQ(MensagemDoErro([&] { ExecutarLink(link); }), "");
    EXPECT_EQ(texto(), c.mensagem);
  }
  ConectorR.reset();
}
