// The servers' passwords in a real secret store: a gnome-keyring of the run's own inside a
// private D-Bus session (tests/tools/com_cofre.sh), and a real Rserve with a password file.
// Kept, read and forgotten; a remembered password used without asking; one the server refuses
// forgotten and asked again; a server edited or removed forgets its password; never in clear
// in any file. With "--trancado" no keyring is unlocked: storing waits on a prompt nobody
// answers, and connecting must still ask and work.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QStatusBar>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "CofreSenhas.h"
#include "RserveTeste.h"
#include "ServidoresR.h"
#include "TextoQt.h"
#include "principal_apoio.h"
#include "uFrmPrincipal.h"

using namespace apoio;

namespace {

bool Trancado() { return std::getenv("ONDRIX_COFRE_TRANCADO") && std::string(std::getenv("ONDRIX_COFRE_TRANCADO")) == "1"; }

// Runs the event loop until `pronto` or about 30 s.
template <class F>
bool Ate(F pronto) {
  QElapsedTimer t;
  t.start();
  while (!pronto() && t.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return pronto();
}

// Whether `texto` is in any file under `pasta`.
bool EmAlgumArquivo(const std::string& pasta, const std::string& texto) {
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(pasta, ec))
    if (e.is_regular_file(ec) && LerArquivoSeHouver(e.path().string()).find(texto) != std::string::npos) return true;
  return false;
}

std::string PastaDoCofre() { return std::getenv("ONDRIX_COFRE_DE_TESTE") ? std::getenv("ONDRIX_COFRE_DE_TESTE") : ""; }

}  // namespace

class Cofre : public ::testing::Test {
 protected:
  void SetUp() override {
    if (PastaDoCofre().empty()) GTEST_SKIP() << "sem o cofre de teste: rode por tests/tools/com_cofre.sh";
    if (Trancado()) GTEST_SKIP() << "cofre trancado";
  }
};

// Whether this process has mapped the library whose file name is `nome`.
bool Mapeada(const std::string& nome) {
  std::ifstream mapas("/proc/self/maps");
  for (std::string linha; std::getline(mapas, linha);)
    if (linha.find(nome) != std::string::npos) return true;
  return false;
}

// The first test of the file: nothing before it asked the store.
TEST_F(Cofre, GuardaLeEEsquece) {
  TCofreSenhas cofre(QStringLiteral("Ondrix: teste"));
  // qtkeychain comes with the first request, not with the store's object.
  EXPECT_FALSE(Mapeada("libondrix_cofre.so"));
  EXPECT_FALSE(Mapeada("libqt6keychain"));
  const QString senha = QStringLiteral("s3gredo ção %\n2");
  EXPECT_EQ(cofre.Ler(QStringLiteral("a")).estado, TCofreSenhas::TEstado::Ausente);
  EXPECT_TRUE(Mapeada("libondrix_cofre.so"));
  std::optional<bool> gravou, esqueceu, esqueceuDeNovo;
  cofre.Gravar(QStringLiteral("a"), senha, [&](bool ok, const QString&) { gravou = ok; });
  ASSERT_TRUE(Ate([&] { return gravou.has_value(); }));
  EXPECT_TRUE(*gravou);
  EXPECT_EQ(cofre.Pendentes(), 0);
  const auto lida = cofre.Ler(QStringLiteral("a"));
  EXPECT_EQ(lida.estado, TCofreSenhas::TEstado::Achada);
  EXPECT_EQ(lida.senha, senha);
  // Another key, another service: nothing.
  EXPECT_EQ(cofre.Ler(QStringLiteral("b")).estado, TCofreSenhas::TEstado::Ausente);
  EXPECT_EQ(TCofreSenhas(QStringLiteral("Outro")).Ler(QStringLiteral("a")).estado, TCofreSenhas::TEstado::Ausente);
  EXPECT_FALSE(EmAlgumArquivo(PastaDoCofre(), DeQString(senha)));
  cofre.Esquecer(QStringLiteral("a"), [&](bool ok, const QString&) { esqueceu = ok; });
  ASSERT_TRUE(Ate([&] { return esqueceu.has_value(); }));
  EXPECT_TRUE(*esqueceu);
  EXPECT_EQ(cofre.Ler(QStringLiteral("a")).estado, TCofreSenhas::TEstado::Ausente);
  // Forgetting what is not there is no failure.
  cofre.Esquecer(QStringLiteral("a"), [&](bool ok, const QString&) { esqueceuDeNovo = ok; });
  ASSERT_TRUE(Ate([&] { return esqueceuDeNovo.has_value(); }));
  EXPECT_TRUE(*esqueceuDeNovo);
}

class ServidorComCofre : public ::testing::Test {
 protected:
  void SetUp() override {
    if (PastaDoCofre().empty()) GTEST_SKIP() << "sem o cofre de teste: rode por tests/tools/com_cofre.sh";
    if (!TRserveTeste::Disponivel()) GTEST_SKIP() << "Rserve (r-cran-rserve) não instalado";
    rserve = std::make_unique<TRserveTeste>(TConfigRserveTeste{false, true, false});
    servidor = {QStringLiteral("Laboratório"), QStringLiteral("127.0.0.1"), rserve->Porta(), true,
                QString::fromStdString(rserve->Certificado()), QString::fromUtf8(TRserveTeste::Usuario)};
    GravarServidores(ArquivoServidores(), {servidor});
    janela = std::make_unique<TFrmPrincipal>();
    dialogoReal = janela->PerguntarSenha;
    janela->PerguntarSenha = [this](const TServidorSalvo&, const TPedidoSenha& p) -> std::optional<TSenhaDada> {
      pedidos.push_back(p);
      return TSenhaDada{QString::fromUtf8(TRserveTeste::Senha), lembrar};
    };
    janela->Cofre->DefinirPrazo(3000);
    janela->show();
    QApplication::processEvents();
  }
  void Conectar() {
    janela->ConectarServidor(servidor);
    ASSERT_TRUE(janela->RConectado());
    ASSERT_TRUE(Ate([&] { return janela->Cofre->Pendentes() == 0; }));
    janela->BtnDesconectarClick();
  }
  TCofreSenhas::TLida Lida() { return janela->Cofre->Ler(ChaveSenha(servidor)); }

  std::unique_ptr<TRserveTeste> rserve;
  TAmbiente ambiente;
  TServidorSalvo servidor;
  std::vector<TPedidoSenha> pedidos;
  bool lembrar = true;
  std::unique_ptr<TFrmPrincipal> janela;
  std::function<std::optional<TSenhaDada>(const TServidorSalvo&, const TPedidoSenha&)> dialogoReal;
};

// The window's own password dialog: "Lembrar a senha" offered, ticked, and the password kept.
TEST_F(ServidorComCofre, CaixaDaSenhaOfereceLembrar) {
  if (Trancado()) GTEST_SKIP() << "cofre trancado";
  janela->PerguntarSenha = dialogoReal;
  TResponderModal responder([](QWidget* w) {
    auto* d = qobject_cast<TDlgSenhaServidor*>(w);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->ChkLembrar->isHidden());
    EXPECT_FALSE(d->ChkLembrar->isChecked()) << "lembrar é escolha do usuário";
    EXPECT_TRUE(d->LblAviso->isHidden());
    d->EdtSenha->setText(QString::fromUtf8(TRserveTeste::Senha));
    d->ChkLembrar->setChecked(true);
    d->accept();
  });
  ASSERT_NO_FATAL_FAILURE(Conectar());
  EXPECT_TRUE(responder.respondida);
  EXPECT_EQ(Lida().senha, QString::fromUtf8(TRserveTeste::Senha));
}

TEST_F(ServidorComCofre, LembradaUsadaRecusadaEsquecidaEAoEditar) {
  if (Trancado()) {
    QStringList mensagens;
    QObject::connect(janela->stsBar, &QStatusBar::messageChanged, [&](const QString& m) { mensagens << m; });
    // Storing waits on an unlock prompt nobody answers: the store is given up on, the connect
    // still works, and the next one asks again without waiting on it.
    ASSERT_NO_FATAL_FAILURE(Conectar());
    ASSERT_NO_FATAL_FAILURE(Conectar());
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_TRUE(pedidos[0].podeLembrar);
    EXPECT_FALSE(pedidos[1].podeLembrar);
    EXPECT_TRUE(pedidos[1].aviso.contains(QStringLiteral("não respondeu"))) << pedidos[1].aviso.toStdString();
    EXPECT_TRUE(janela->Cofre->Mudo());
    // The write that was given up on is told in the status bar.
    EXPECT_TRUE(mensagens.join(QStringLiteral("|")).contains(QStringLiteral("A senha não foi lembrada")))
        << mensagens.join(QStringLiteral("|")).toStdString();
    EXPECT_FALSE(EmAlgumArquivo(PastaDoCofre(), TRserveTeste::Senha));
    EXPECT_FALSE(EmAlgumArquivo(ambiente.Raiz(), TRserveTeste::Senha));
    return;
  }
  // First: asked, "Lembrar a senha" offered, kept after the login worked.
  ASSERT_NO_FATAL_FAILURE(Conectar());
  ASSERT_EQ(pedidos.size(), 1u);
  EXPECT_TRUE(pedidos[0].podeLembrar);
  EXPECT_EQ(pedidos[0].aviso, QString());
  EXPECT_EQ(Lida().senha, QString::fromUtf8(TRserveTeste::Senha));
  // Then used without asking.
  ASSERT_NO_FATAL_FAILURE(Conectar());
  EXPECT_EQ(pedidos.size(), 1u);

  // A remembered password the server refuses is forgotten and asked for, once.
  std::optional<bool> trocou;
  janela->Cofre->Gravar(ChaveSenha(servidor), QStringLiteral("antiga"), [&](bool ok, const QString&) { trocou = ok; });
  ASSERT_TRUE(Ate([&] { return trocou.has_value(); }));
  ASSERT_TRUE(*trocou);
  lembrar = false;
  ASSERT_NO_FATAL_FAILURE(Conectar());
  ASSERT_EQ(pedidos.size(), 2u);
  EXPECT_TRUE(pedidos[1].aviso.contains(QStringLiteral("recusou a senha lembrada"))) << pedidos[1].aviso.toStdString();
  EXPECT_EQ(Lida().estado, TCofreSenhas::TEstado::Ausente) << "não lembrar: nada fica";

  lembrar = true;
  ASSERT_NO_FATAL_FAILURE(Conectar());
  ASSERT_EQ(pedidos.size(), 3u);
  ASSERT_EQ(Lida().estado, TCofreSenhas::TEstado::Achada);

  // Editing the server in Opções > "Servidores R…" forgets its password; an untouched one keeps it.
  TServidorSalvo outro = servidor;
  outro.nome = QStringLiteral("Outro");
  GravarServidores(ArquivoServidores(), {servidor, outro});
  std::optional<bool> gravouOutro;
  janela->Cofre->Gravar(ChaveSenha(outro), QStringLiteral("x"), [&](bool ok, const QString&) { gravouOutro = ok; });
  ASSERT_TRUE(Ate([&] { return gravouOutro.has_value(); }));
  TResponderModal editar([](QWidget* w) {
    auto* d = qobject_cast<TDlgServidoresR*>(w);
    ASSERT_NE(d, nullptr);
    d->Lista->setCurrentRow(0);
    d->EdtPorta->setValue(d->EdtPorta->value() + 1);
    d->accept();
  });
  janela->ServidoresR1Click();
  ASSERT_TRUE(editar.respondida);
  ASSERT_TRUE(Ate([&] { return janela->Cofre->Pendentes() == 0; }));
  EXPECT_EQ(Lida().estado, TCofreSenhas::TEstado::Ausente);
  EXPECT_EQ(janela->Cofre->Ler(ChaveSenha(outro)).estado, TCofreSenhas::TEstado::Achada);

  // Never in clear: not in the keyring's files, not in the program's.
  EXPECT_FALSE(EmAlgumArquivo(PastaDoCofre(), TRserveTeste::Senha));
  EXPECT_FALSE(EmAlgumArquivo(ambiente.Raiz(), TRserveTeste::Senha));
}
