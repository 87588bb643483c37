// A second program on a folder another Ondrix is using: the question it asks, and, opened
// read-only, a catalogue read from the extraction folders as they are with nothing written
// anywhere in the program's folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QMessageBox>
#include <QPushButton>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <map>

#include "BloqueioPasta.h"
#include "Fotografia.h"
#include "PastaOcupada.h"
#include "principal_apoio.h"
#include "uFrmDica.h"
#include "uFrmPrincipal.h"
#include "urmConfiguraPlugin.h"

using namespace apoio;

namespace {
// Every file below `raiz` with its inode and modification time: a rewrite with the same
// contents, or a replacement by rename, changes them.
std::map<std::string, std::pair<ino_t, long long>> Carimbos(const std::string& raiz) {
  std::map<std::string, std::pair<ino_t, long long>> carimbos;
  for (const auto& e : fs::recursive_directory_iterator(raiz)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) == 0)
      carimbos[e.path().string()] = {st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
  }
  return carimbos;
}

bool Esperar(const std::function<bool()>& pronto) {
  for (int i = 0; i < 3000 && !pronto(); ++i) {
    QEventLoop laco;
    QTimer::singleShot(10, &laco, &QEventLoop::quit);
    laco.exec();
  }
  return pronto();
}

std::string TextoDaPagina(QWebEngineView* vista) {
  std::optional<QString> texto;
  vista->page()->runJavaScript(QStringLiteral("document.readyState == 'complete' ? document.body.innerText : ''"),
                               QWebEngineScript::ApplicationWorld,
                               [&](const QVariant& v) { texto = v.toString(); });
  Esperar([&] { return texto.has_value(); });
  return texto.value_or(QString()).toStdString();
}
}  // namespace

TEST(PastaOcupada, APerguntaNomeiaAPastaEOOutroEAbreSoQuandoPedido) {
  TPastaTemporaria tmp;
  const TBloqueioPasta dono(tmp.Caminho());
  const TBloqueioPasta segundo(tmp.Caminho());
  ASSERT_EQ(segundo.Estado(), TBloqueioPasta::TEstado::Ocupado);
  struct Caso {
    const char* resposta;  // the button's text, or "" for Escape
    bool abre;
  };
  for (const Caso& c : {Caso{"Abrir somente para leitura", true}, Caso{"Sair", false}, Caso{"", false}}) {
    SCOPED_TRACE(c.resposta);
    std::string texto;
    TResponderModal resposta([&](QWidget* modal) {
      auto* caixa = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(caixa, nullptr);
      texto = caixa->text().toStdString();
      if (*c.resposta == '\0') return caixa->reject();
      for (QAbstractButton* b : caixa->buttons())
        if (b->text() == QString::fromUtf8(c.resposta)) b->click();
    });
    EXPECT_EQ(PerguntarSomenteLeitura(segundo, tmp.Caminho()), c.abre);
    EXPECT_TRUE(resposta.respondida);
    EXPECT_NE(texto.find("Outro Ondrix (processo " + std::to_string(::getpid()) + ")"), std::string::npos) << texto;
    EXPECT_NE(texto.find(tmp.Caminho()), std::string::npos) << texto;
  }
}

TEST(SomenteLeitura, LeAsPastasComoEstaoENaoGravaNada) {
  TAmbiente ambiente;
  ambiente.Adicionar({"a.zip", "Testes", "Teste t", "x <- 1\n", "Compara médias\n"});
  ambiente.Adicionar({"b.zip", "Testes", "Teste F", "x <- 2\n", "Compara variâncias\n"});
  {
    // The first program: extracts, shows a page (doc.$$$ written), leaves its layout.
    TFrmPrincipal primeiro;
    primeiro.show();
    primeiro.BotaoDoLink(1)->click();
    primeiro.close();
  }
  ASSERT_TRUE(fs::exists(PastaTemp + "1/doc.$$$"));
  // The second program is another process: its package numbering starts afresh.
  FinalizarCatalogo();
  InicializarCatalogo();
  // Changed since: a read-only program must not extract them again, nor the new one at all.
  ambiente.Adicionar({"a.zip", "Testes", "Teste t novo", "x <- 99\n", "Outra ajuda\n"});
  ambiente.Adicionar({"c.zip", "Testes", "Teste novo"});
  const auto fotografia = Fotografia(ambiente.Raiz());
  const auto carimbos = Carimbos(ambiente.Raiz());

  TMensagensGravadas mensagens;
  {
    TFrmPrincipal janela(nullptr, TAcessoPasta::SomenteLeitura);
    janela.show();
    EXPECT_EQ(janela.windowTitle(), "Ondrix (somente leitura)");
    EXPECT_EQ(ConteudoDaBarra(janela.MenuLateral),
              (std::vector<std::pair<std::string, std::vector<TBotao>>>{{"Testes", {{"Teste t", 1}, {"Teste F", 2}}}}));
    ASSERT_EQ(mensagens.caixas.size(), 1u);
    EXPECT_EQ(mensagens.caixas[0].texto, "Não foi possível carregar plugin \"c.zip\": O pacote não está descompactado em " +
                                             PastaTemp + "3/ (só o Ondrix que está usando a pasta descompacta os pacotes)");

    // A text documentation page is served from memory: doc.$$$ on disk is the other program's.
    janela.BotaoDoLink(2)->click();
    ASSERT_NE(FrmDica, nullptr);
    ASSERT_TRUE(Esperar([&] { return FrmDica->Dica() && TextoDaPagina(FrmDica->Dica()).find("Compara variâncias") != std::string::npos; }))
        << TextoDaPagina(FrmDica->Dica());

    // The editor opens the script, but cannot save it.
    bool salvarHabilitado = true;
    std::string script;
    TResponderModal editor([&](QWidget* modal) {
      auto* form = qobject_cast<TFrmConfiguraPlugin*>(modal);
      ASSERT_NE(form, nullptr);
      salvarHabilitado = form->BtnSalvar()->isEnabled();
      script = form->LinhasDoEditor().empty() ? "" : form->LinhasDoEditor().front();
      form->BtnSalvarClick();  // refused even when called
      form->reject();
    });
    janela.Editar2Click();
    EXPECT_TRUE(editor.respondida);
    EXPECT_FALSE(salvarHabilitado);
    EXPECT_EQ(script, "x <- 2");

    janela.resize(700, 400);
    janela.close();
  }
  EXPECT_EQ(Diferencas(fotografia, Fotografia(ambiente.Raiz())), std::vector<std::string>{});
  EXPECT_EQ(Carimbos(ambiente.Raiz()), carimbos);
}
