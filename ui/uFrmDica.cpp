#include "uFrmDica.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <stdexcept>
#include <utility>

#include "EsquemaDoc.h"
#include "NavegadorDoc.h"
#include "LinhasTexto.h"
#include "Texto.h"
#include "TextoQt.h"
#include "ui_uFrmDica.h"

TFrmDica* FrmDica = nullptr;

namespace {

// Verdana is not on Linux: the page's font face then falls back to this family.
QString FamiliaSemSerifa() {
  for (const char* familia : {"DejaVu Sans", "Liberation Sans", "Noto Sans"})
    if (QFontDatabase::hasFamily(familia)) return familia;
  return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

}  // namespace

TFrmDica::TFrmDica(QWidget* parent) : TFrmPadrao(parent, SemLayout{}), ui_(std::make_unique<Ui::TFrmDica>()) {
  ui_->setupUi(this);
  LigarPadrao();
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  connect(ui_->btnExecutar, &QPushButton::clicked, this, &TFrmDica::btnExecutarClick);
}

TFrmDica::~TFrmDica() = default;

QWebEngineView* TFrmDica::Dica() const { return navegador_ ? navegador_->Vista() : nullptr; }
QFrame* TFrmDica::Panel1() const { return ui_->Panel1; }
QPushButton* TFrmDica::btnExecutar() const { return ui_->btnExecutar; }
QWidget* TFrmDica::tsDetalhes() const { return ui_->tsDetalhes; }
QPlainTextEdit* TFrmDica::mmo1() const { return ui_->mmo1; }

void TFrmDica::showEvent(QShowEvent* evento) {
  TFrmPadrao::showEvent(evento);
  if (!evento->spontaneous()) FormShow();  // not when the window system merely re-shows it
}

void TFrmDica::paintEvent(QPaintEvent* evento) {
  TFrmPadrao::paintEvent(evento);
  if (!std::exchange(paginaPendente_, false)) return;
  QTimer::singleShot(0, this, [this] {
    if (!Link && !paginaDoPrograma_.empty()) Navegar(paginaDoPrograma_);
  });
}

void TFrmDica::keyPressEvent(QKeyEvent* evento) {
  // Embedded in the main window, Escape must not hide the panel as it would close a dialog.
  if (evento->key() == Qt::Key_Escape) return QWidget::keyPressEvent(evento);
  TFrmPadrao::keyPressEvent(evento);
}

void TFrmDica::MostrarPaginaDoPrograma(const std::string& pagina, const QString& titulo,
                                       std::optional<std::string> conteudo) {
  paginaDoPrograma_ = pagina;
  conteudoDoPrograma_ = std::move(conteudo);
  PageControl1()->setTabText(PageControl1()->indexOf(TabSheet1()), titulo);
  ui_->Panel1->hide();
  PageControl1()->removeTab(PageControl1()->indexOf(ui_->tsDetalhes));
  if (isVisible()) FormShow();
}

void TFrmDica::FormShow() {
  if (!Link && !paginaDoPrograma_.empty()) {
    // Loaded once the window has painted (paintEvent): starting the web engine takes longer
    // than the rest of the start-up together.
    if (navegador_) return Navegar(paginaDoPrograma_);
    paginaPendente_ = true;
    update();
    return;
  }
  if (!Link) throw std::logic_error("TFrmDica sem Link");
  PageControl1()->setTabText(PageControl1()->indexOf(TabSheet1()), ParaQString(Link->Nome));

  std::string caminho;
  if (Link->EhDll) {
    caminho = TextoParaHtml(Link->Documento);
  } else {
    if (TemExtensao(Link->Documento, ".htm") || TemExtensao(Link->Documento, ".html"))
      caminho = Link->Pasta + Link->Documento;
    else
      caminho = ArquivoParaHtml(Link->Documento);
  }

  AtualizarDetalhes();

  if (!caminho.empty()) Navegar(caminho);
}

void TFrmDica::AtualizarDetalhes() {
  if (!Link) return;
  ui_->mmo1->clear();
  ui_->mmo1->appendPlainText(ParaQString("Plug-in: " + Link->Pacote));
  if (LinhasRequisitos && !Link->Requisitos.Vazio())
    for (const std::string& linha : LinhasRequisitos(*Link)) ui_->mmo1->appendPlainText(ParaQString(linha));
}

void TFrmDica::btnExecutarClick() {
  if (Link) emit ExecutarPedido(*Link);
}

std::string TFrmDica::TextoParaHtml(const std::string& texto) {
  const std::string caminho = Link->Pasta + NomePagina;
  GravarPagina(caminho, DividirLinhas(Cabecalho + texto + Rodape));
  return caminho;
}

std::string TFrmDica::ArquivoParaHtml(const std::string& arquivo) {
  std::vector<std::string> linhas = LerLinhas(Link->Pasta + arquivo);
  if (linhas.empty()) return {};
  linhas.front().insert(0, Cabecalho);
  for (auto& linha : linhas) linha += Quebra;
  linhas.push_back(Rodape);
  const std::string caminho = Link->Pasta + NomePagina;
  GravarPagina(caminho, linhas);
  return caminho;
}

void TFrmDica::GravarPagina(const std::string& caminho, const std::vector<std::string>& linhas) {
  paginaGerada_.clear();
  if (Acesso == TAcessoPasta::Escrita) return GravarLinhas(caminho, linhas);
  paginaGerada_ = JuntarLinhas(linhas);
}

void TFrmDica::Navegar(const std::string& caminho) {
  // Served through our scheme, so the page is HTML whatever its extension, its relative links
  // stay inside its folder, and it reaches nothing else. With no Link, one of the program's own
  // pages, from its resources, in the same kind of browser as any package's.
  std::string relativo;
  std::string raiz;
  if (!Link) {
    raiz = TEsquemaDoc::PastaDoPrograma;
    relativo = caminho;
  } else if (caminho.compare(0, Link->Pasta.size(), Link->Pasta) == 0) {
    raiz = Link->Pasta;
    relativo = caminho.substr(Link->Pasta.size());
  } else {
    const auto barra = caminho.rfind('/');
    raiz = caminho.substr(0, barra + 1);
    relativo = caminho.substr(barra + 1);
  }
  if (navegador_ && navegador_->Pasta() != raiz) navegador_.reset();
  if (!navegador_) {
    navegador_ = std::make_unique<TNavegadorDoc>(raiz, ui_->AreaDica);
    QWebEngineView* vista = navegador_->Vista();
    vista->setObjectName("Dica");
    QWebEngineSettings* ajustes = vista->settings();
    const QString familia = FamiliaSemSerifa();
    ajustes->setFontFamily(QWebEngineSettings::StandardFont, familia);
    ajustes->setFontFamily(QWebEngineSettings::SansSerifFont, familia);
    // Files are in the system's 8-bit code page, which is UTF-8 here; a page's own charset wins.
    ajustes->setDefaultTextEncoding("utf-8");
    ui_->AreaDica->layout()->addWidget(vista);
  }
  if (Acesso == TAcessoPasta::SomenteLeitura && Link && raiz == Link->Pasta && relativo == NomePagina)
    navegador_->Sobrepor(relativo, paginaGerada_);
  if (!Link && conteudoDoPrograma_ && relativo == paginaDoPrograma_) navegador_->Sobrepor(relativo, *conteudoDoPrograma_);
  navegador_->Abrir(relativo);
}
