// The window-layout file Oru.xml is replaced whole or not at all, through the storage's own API.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "ArmazenamentoXml.h"
#include "Fotografia.h"
#include "MensagensGravadas.h"
#include "Programa.h"
#include "Zip.h"
#include "LimiteGravacao.h"

namespace fs = std::filesystem;

TEST(Layout, OruXmlTrocaInteiroOuNadaEAFalhaDizPorque) {
  TPastaTemporaria tmp;
  const std::string arquivo = tmp.Caminho() + "Oru.xml";
  TArmazenamentoXml layout(arquivo);
  layout.EscreverInteiro("FrmPrincipal", "Width", 859);
  layout.EscreverInteiro("FrmPrincipal", "MenuLateral.Width", 198);
  layout.Salvar();
  const std::string anterior = LerArquivo(arquivo);

  // A value large enough that the new file cannot be written whole.
  layout.Escrever("FrmDica", "Texto", std::string(512 * 1024, 'x'));
  {
    TLimiteGravacao limite(anterior.size() + 16 * 1024);
    try {
      layout.Salvar();
      ADD_FAILURE() << "gravou além do limite";
    } catch (const std::runtime_error& e) {
      const std::string texto = e.what();
      EXPECT_EQ(texto.rfind("Não foi possível gravar o layout das janelas em \"" + arquivo + "\": ", 0), 0u) << texto;
    }
  }
  EXPECT_EQ(LerArquivo(arquivo), anterior);
  std::vector<std::string> nomes;
  for (const auto& e : fs::directory_iterator(tmp.Caminho())) nomes.push_back(e.path().filename().string());
  EXPECT_EQ(nomes, std::vector<std::string>{"Oru.xml"});  // no temporary left behind
  TArmazenamentoXml lido(arquivo);
  lido.Carregar();
  EXPECT_EQ(lido.LerInteiro("FrmPrincipal", "MenuLateral.Width"), 198);

  // Where the file cannot be replaced at all (its place taken by a folder), the old folder
  // stays and the message says so.
  const std::string bloqueado = tmp.Caminho() + "bloqueado/Oru.xml";
  fs::create_directories(bloqueado + "/dentro");
  EXPECT_THROW(TArmazenamentoXml(bloqueado).Salvar(), std::runtime_error);
  EXPECT_TRUE(fs::is_directory(bloqueado + "/dentro"));

  // A write that succeeds replaces the file by another: one who had the old one open still
  // reads it whole.
  const int antigo = ::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(antigo, 0);
  layout.Salvar();
  std::string lidoDoAntigo(anterior.size() + 1, '\0');
  lidoDoAntigo.resize(static_cast<size_t>(std::max<ssize_t>(0, pread(antigo, lidoDoAntigo.data(), lidoDoAntigo.size(), 0))));
  ::close(antigo);
  EXPECT_EQ(lidoDoAntigo, anterior);
  TArmazenamentoXml novo(arquivo);
  novo.Carregar();
  EXPECT_EQ(novo.Ler("FrmDica", "Texto"), std::string(512 * 1024, 'x'));
}

// Whatever stands at Oru.xml when the layout is written: a link is replaced as itself (its
// target never written) and a file that is no layout is first kept aside, with one message.
TEST(Layout, OqueEstaNoLugarDoOruXmlNaoSePerde) {
  struct Caso {
    const char* nome;
    std::function<void(const std::string& raiz, const std::string& arquivo)> preparar;
    std::string reserva;  // the name it was kept under (as it was: a link stays a link), "" for none
  };
  const std::string layoutValido = "<Configuration><FrmPrincipal><Width>700</Width></FrmPrincipal></Configuration>";
  const Caso casos[] = {
      {"link para as notas do usuário",
       [](const std::string& raiz, const std::string& a) { fs::create_symlink(raiz + "notas.txt", a); }, "Oru.xml.bak"},
      {"link relativo para um layout",
       [&](const std::string& raiz, const std::string& a) {
         EscreverArquivo(raiz + "outro.xml", layoutValido);
         fs::create_symlink("outro.xml", a);
       },
       ""},
      {"link para nada", [](const std::string& raiz, const std::string& a) { fs::create_symlink(raiz + "sumiu", a); },
       "Oru.xml.bak"},
      {"texto do usuário", [](const std::string&, const std::string& a) { EscreverArquivo(a, "lembrar: p < 0.05\n"); },
       "Oru.xml.bak"},
      {"XML de outro programa",
       [](const std::string&, const std::string& a) { EscreverArquivo(a, "<config><a>1</a></config>"); }, "Oru.xml.bak"},
      {"layout cortado",
       [](const std::string&, const std::string& a) { EscreverArquivo(a, "<Configuration><FrmPrincipal><Wid"); },
       "Oru.xml.bak"},
      {"um .bak de antes fica",
       [](const std::string&, const std::string& a) {
         EscreverArquivo(a + ".bak", "guardado da outra vez");
         EscreverArquivo(a, "notas novas");
       },
       "Oru.xml.2.bak"},
      {"link para /dev/zero", [](const std::string&, const std::string& a) { fs::create_symlink("/dev/zero", a); },
       "Oru.xml.bak"},
      {"um pipe", [](const std::string&, const std::string& a) { ASSERT_EQ(mkfifo(a.c_str(), 0644), 0); }, "Oru.xml.bak"},
      {"vazio", [](const std::string&, const std::string& a) { EscreverArquivo(a, ""); }, ""},
      {"um layout", [&](const std::string&, const std::string& a) { EscreverArquivo(a, layoutValido); }, ""},
      {"nada", [](const std::string&, const std::string&) {}, ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TPastaTemporaria tmp;
    const std::string raiz = tmp.Caminho();
    EscreverArquivo(raiz + "notas.txt", "notas do usuário");
    const std::string arquivo = raiz + "Oru.xml";
    c.preparar(raiz, arquivo);
    const auto foraAntes = Fotografia(raiz);

    TMensagensGravadas mensagens;
    TArmazenamentoXml layout(arquivo);
    layout.Carregar();
    layout.EscreverInteiro("FrmPrincipal", "MenuLateral.Width", 198);
    ASSERT_NO_THROW(layout.Salvar());

    // The layout is a file of its own at the name, whole.
    EXPECT_FALSE(fs::is_symlink(arquivo));
    TArmazenamentoXml lido(arquivo);
    lido.Carregar();
    EXPECT_EQ(lido.LerInteiro("FrmPrincipal", "MenuLateral.Width"), 198);

    // Nothing else changed but the name kept aside.
    auto foraDepois = Fotografia(raiz);
    foraDepois.erase("Oru.xml");
    auto esperado = foraAntes;
    esperado.erase("Oru.xml");
    if (!c.reserva.empty()) esperado[c.reserva] = foraAntes.at("Oru.xml");
    EXPECT_EQ(foraDepois, esperado);
    EXPECT_EQ(LerArquivo(raiz + "notas.txt"), "notas do usuário");

    if (c.reserva.empty()) {
      EXPECT_TRUE(mensagens.caixas.empty());
    } else {
      ASSERT_EQ(mensagens.caixas.size(), 1u);
      EXPECT_EQ(mensagens.caixas[0],
                (TCaixa{TTipoMensagem::Informacao, "O layout das janelas foi gravado em \"" + arquivo +
                                                       "\"; o arquivo que estava lá não era um layout e foi guardado como \"" +
                                                       raiz + c.reserva + "\"."}));
    }
  }
}
