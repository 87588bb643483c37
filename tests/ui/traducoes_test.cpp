// Qt's own texts in Portuguese: which translations each system locale gets, and what a
// standard button, message box and file dialog then say.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include "Traducoes.h"

namespace {
QStringList Nomes(const QStringList& caminhos) {
  QStringList nomes;
  for (const QString& c : caminhos) nomes << QFileInfo(c).fileName();
  return nomes;
}

QString TextoCancelar() {
  QDialogButtonBox caixa(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  return caixa.button(QDialogButtonBox::Cancel)->text();
}

QString RotuloDoDialogo(const char* nome) {
  QFileDialog dialogo;
  dialogo.setOption(QFileDialog::DontUseNativeDialog);
  const QLabel* rotulo = dialogo.findChild<QLabel*>(QLatin1String(nome));
  return rotulo ? rotulo->text() : QStringLiteral("(sem rótulo)");
}
}  // namespace

TEST(Traducoes, OLocaleDoSistemaEscolheAVarianteEOBrasileiroCobreORestante) {
  const QStringList base = {"qt_pt_BR.qm", "qscintilla_pt_br.qm"};
  struct Caso {
    const char* sistema;
    QStringList arquivos;
    QString nomeDoArquivo;  // the file dialog's "File name:"
  };
  const Caso casos[] = {
      {"pt_BR", base, "&Nome do arquivo:"},
      // Portugal's catalogue has no standard-button texts: those still come from the base.
      {"pt_PT", base + QStringList{"qt_pt_PT.qm"}, "&Nome do Ficheiro:"},
      {"pt_AO", base, "&Nome do arquivo:"},  // no catalogue of its own
      {"en_US", base, "&Nome do arquivo:"},  // has one (qt_en), but the program is Portuguese
      {"de_DE", base, "&Nome do arquivo:"},
      {"C", base, "&Nome do arquivo:"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.sistema);
    EXPECT_EQ(Nomes(InstalarTraducoes(*qApp, QLocale(QLatin1String(c.sistema)))), c.arquivos);
    EXPECT_EQ(TextoCancelar(), "Cancelar");
    EXPECT_EQ(RotuloDoDialogo("fileNameLabel"), c.nomeDoArquivo);
    EXPECT_EQ(RotuloDoDialogo("lookInLabel"), "Procurar em:");
  }
}

TEST(Traducoes, SemArquivosDeTraducaoOQtFicaEmInglesEONovoPedidoSubstituiOAnterior) {
  ASSERT_FALSE(InstalarTraducoes(*qApp, QLocale(QLatin1String("pt_BR"))).isEmpty());
  EXPECT_EQ(TextoCancelar(), "Cancelar");
  EXPECT_TRUE(InstalarTraducoes(*qApp, QLocale(QLatin1String("pt_BR")), QStringLiteral("/nao/existe")).isEmpty());
  EXPECT_EQ(TextoCancelar(), "Cancel");

  // Installed twice: still one set, and one removal brings English back.
  InstalarTraducoes(*qApp, QLocale(QLatin1String("pt_PT")));
  EXPECT_EQ(InstalarTraducoes(*qApp, QLocale(QLatin1String("pt_PT"))).size(), 3);
  EXPECT_EQ(qApp->findChildren<QTranslator*>().size(), 3);
  InstalarTraducoes(*qApp, QLocale(QLatin1String("pt_BR")), QStringLiteral("/nao/existe"));
  EXPECT_TRUE(qApp->findChildren<QTranslator*>().isEmpty());
}

TEST(Traducoes, CaixaDeMensagemComBotoesPadrao) {
  InstalarTraducoes(*qApp, QLocale(QLatin1String("pt_BR")));
  QMessageBox caixa(QMessageBox::Question, QStringLiteral("Ondrix"), QStringLiteral("Reiniciar?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  EXPECT_EQ(caixa.button(QMessageBox::Yes)->text(), "&Sim");
  EXPECT_EQ(caixa.button(QMessageBox::No)->text(), "&Não");
  EXPECT_EQ(caixa.button(QMessageBox::Cancel)->text(), "Cancelar");
}
