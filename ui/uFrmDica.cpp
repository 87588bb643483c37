#include "uFrmDica.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QUrl>
#include <cerrno>
#include <filesystem>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QCoreApplication>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>
#include <stdexcept>
#include <utility>

#include "LeitorIni.h"
#include "LimitesExtracao.h"
#include "MembrosPacote.h"
#include "TextosSistema.h"
#include "LinhasTexto.h"
#include "PaginaPrograma.h"
#include "Texto.h"
#include "TextoQt.h"
#include "VisorDoc.h"
#include "ui_uFrmDica.h"

TFrmDica* FrmDica = nullptr;

TFrmDica::TFrmDica(QWidget* parent) : TFrmPadrao(parent, SemLayout{}), ui_(std::make_unique<Ui::TFrmDica>()) {
  ui_->setupUi(this);
  LigarPadrao();
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  connect(ui_->btnExecutar, &QPushButton::clicked, this, &TFrmDica::btnExecutarClick);

  // "Detalhes" is read, not edited; its strip opens the package's extraction folder.
  ui_->mmo1->setReadOnly(true);
  auto* faixa = new QHBoxLayout;
  faixa->setContentsMargins(5, 5, 5, 5);
  faixa->addStretch(1);
  btnAbrirPasta_ = new QPushButton(QStringLiteral("Abrir pasta"), ui_->tsDetalhes);
  btnAbrirPasta_->setObjectName(QStringLiteral("btnAbrirPasta"));
  btnAbrirPasta_->setAutoDefault(false);
  faixa->addWidget(btnAbrirPasta_);
  qobject_cast<QVBoxLayout*>(ui_->tsDetalhes->layout())->addLayout(faixa);
  connect(btnAbrirPasta_, &QPushButton::clicked, this, [this] {
    if (!Link) return;
    std::error_code erro;
    // Only a folder, never a file of the package a desktop might run.
    if (!std::filesystem::is_directory(Link->Pasta, erro)) return;
    const QUrl pasta = QUrl::fromLocalFile(QString::fromStdString(Link->Pasta));
    if (AbrirPasta)
      AbrirPasta(pasta);
    else
      QDesktopServices::openUrl(pasta);
  });
}

TFrmDica::~TFrmDica() = default;

QWebEngineView* TFrmDica::Dica() const { return visor_ ? visor_->Vista() : nullptr; }
QFrame* TFrmDica::Panel1() const { return ui_->Panel1; }
QPushButton* TFrmDica::btnExecutar() const { return ui_->btnExecutar; }
QWidget* TFrmDica::tsDetalhes() const { return ui_->tsDetalhes; }
QPlainTextEdit* TFrmDica::mmo1() const { return ui_->mmo1; }
QPushButton* TFrmDica::btnAbrirPasta() const { return btnAbrirPasta_; }

void TFrmDica::showEvent(QShowEvent* evento) {
  TFrmPadrao::showEvent(evento);
  if (!evento->spontaneous()) FormShow();  // not when the window system merely re-shows it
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
    if (!programa_) {
      programa_ = new TPaginaPrograma(ui_->AreaDica);
      ui_->AreaDica->layout()->addWidget(programa_);
      // Filled while still hidden: a browser that is visible puts up the busy cursor while it
      // loads, and loading that cursor's images from the theme delays the first paint. At the
      // size the area's layout gives it: laid out at a hidden widget's default width, the page
      // takes many more lines; the window's layouts settled first (the show runs them anyway).
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      programa_->setGeometry(ui_->AreaDica->layout()->contentsRect());
      // The resizes the show would send (the browser's, then its viewport's, which it sizes),
      // sent before the page is set: any resize lays a text browser's whole page out again.
      for (QWidget* w : {static_cast<QWidget*>(programa_), programa_->viewport()}) {
        QResizeEvent tamanho(w->size(), QSize());
        QCoreApplication::sendEvent(w, &tamanho);
        w->setAttribute(Qt::WA_PendingResizeEvent, false);
      }
      programa_->Mostrar(paginaDoPrograma_, conteudoDoPrograma_);
      // Placing its scroll bar sets the viewport's geometry again: when the page already took
      // that width, the resize at the show would change nothing but cost the layout again.
      if (programa_->document()->pageSize().width() == programa_->viewport()->width())
        programa_->viewport()->setAttribute(Qt::WA_PendingResizeEvent, false);
      programa_->show();  // now, not on the next turn of the loop
      return;
    }
    programa_->Mostrar(paginaDoPrograma_, conteudoDoPrograma_);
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
  // All of it is the package's text, shown as plain text a line at a time.
  for (const std::string& linha : LinhasDoPacote(*Link)) ui_->mmo1->appendPlainText(ParaQString(linha));
  btnAbrirPasta_->setEnabled(!Link->Pasta.empty());
}

std::vector<std::string> LinhasDoPacote(const TLink& link) {
  std::vector<std::string> linhas;
  const std::string arquivo = CaminhoDoPacote(link.Pacote);
  linhas.push_back("Arquivo: " + TextoDeUmaLinha(arquivo));
  struct stat st {};
  if (::stat(arquivo.c_str(), &st) != 0) {
    linhas.push_back("  (não foi possível ler: " + TextoDoSistema(errno) + ")");
  } else {
    linhas.push_back("Tamanho: " + TextoTamanho(static_cast<uint64_t>(st.st_size)));
    linhas.push_back("Data: " + QDateTime::fromSecsSinceEpoch(st.st_mtime)
                                    .toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
                                    .toStdString());
  }
  linhas.push_back("Pasta de extração: " + TextoDeUmaLinha(link.Pasta));

  try {
    const std::vector<TMembroPacote> membros = ListarMembros(arquivo, link.Pasta);
    linhas.push_back("Membros (" + std::to_string(membros.size()) + "):");
    for (const TMembroPacote& m : membros) {
      std::string linha = "  " + TextoDeUmaLinha(m.Nome);
      if (m.Tipo != TTipoMembro::Pasta) linha += "  " + TextoTamanho(m.Tamanho);
      if (m.Principal) linha += " (principal)";
      if (!m.Editavel()) linha += " (" + m.NaoEditavel + ")";
      linhas.push_back(std::move(linha));
    }
  } catch (const std::exception& e) {
    linhas.push_back("Membros: não foi possível ler o pacote: " + TextoDeUmaLinha(e.what()));
  }

  try {
    const TLeitorIni indice = TLeitorIni::DoTexto(LerDaPasta(link.Pasta, "index"));
    linhas.push_back("Índice:");
    std::vector<std::string> vistas;
    for (const std::string& secao : indice.Secoes()) {
      bool repetida = false;
      for (const auto& v : vistas) repetida = repetida || IguaisSemCaixaAscii(v, secao);
      if (repetida) continue;
      vistas.push_back(secao);
      linhas.push_back("  [" + TextoDeUmaLinha(secao) + "]");
      for (const auto& [chave, valor] : indice.Valores(secao))
        linhas.push_back("  " + TextoDeUmaLinha(chave) + " = " + TextoDeUmaLinha(valor));
    }
  } catch (const std::exception& e) {
    linhas.push_back("Índice: " + TextoDeUmaLinha(e.what()));
  }
  return linhas;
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
  // stay inside its folder, and it reaches nothing else.
  std::string relativo;
  std::string raiz;
  if (caminho.compare(0, Link->Pasta.size(), Link->Pasta) == 0) {
    raiz = Link->Pasta;
    relativo = caminho.substr(Link->Pasta.size());
  } else {
    const auto barra = caminho.rfind('/');
    raiz = caminho.substr(0, barra + 1);
    relativo = caminho.substr(barra + 1);
  }
  if (visor_ && visor_->Pasta() != raiz) visor_.reset();
  if (!visor_) {
    visor_ = CriarVisorDoc(raiz, ui_->AreaDica);
    ui_->AreaDica->layout()->addWidget(visor_->Widget());
    visor_->Widget()->show();
  }
  if (Acesso == TAcessoPasta::SomenteLeitura && raiz == Link->Pasta && relativo == NomePagina)
    visor_->Sobrepor(relativo, paginaGerada_);
  visor_->Abrir(relativo);
}
