// The main window's part for the user's own data: the "Dados" menu and tool-bar controls, opening
// a file (also dropped on the window, or named on the command line), the active set in the
// status bar, the data view's dock, and the active set handed to every script entry.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>
#include <exception>
#include <functional>
#include <stdexcept>

#include "AbrirDados.h"
#include "BloqueioOcupado.h"
#include "RCom.h"
#include "SessaoR.h"
#include "TextoQt.h"
#include "VistaDados.h"
#include "uFrmPrincipal.h"
#include "ui_uFrmPrincipal.h"

namespace {
// A local data file among what is being dragged, as the bytes of its path; empty when none.
std::string ArquivoDeDados(const QMimeData* dados) {
  if (!dados || !dados->hasUrls()) return {};
  for (const QUrl& url : dados->urls()) {
    if (!url.isLocalFile()) continue;
    const std::string caminho = QFile::encodeName(url.toLocalFile()).toStdString();
    if (FormatoDoArquivo(caminho) != TFormatoDados::Desconhecido) return caminho;
  }
  return {};
}
// A data file dropped anywhere in the window, the documentation panel's web view included (which
// would otherwise take the drop as a page to show), opens as a drop on the window does.
// While R is busy the drop is refused (`recusar` says why), and still taken from the web view.
class TFiltroSoltar : public QObject {
 public:
  TFiltroSoltar(QWidget& janela, std::function<bool()> livre, std::function<void(const std::string&)> abrir,
                std::function<void()> recusar, std::function<void(const QStringList&)> instalar)
      : QObject(&janela),
        janela_(janela),
        livre_(std::move(livre)),
        abrir_(std::move(abrir)),
        recusar_(std::move(recusar)),
        instalar_(std::move(instalar)) {}

 protected:
  bool eventFilter(QObject* alvo, QEvent* evento) override {
    const QEvent::Type tipo = evento->type();
    if (tipo != QEvent::DragEnter && tipo != QEvent::DragMove && tipo != QEvent::Drop) return false;
    auto* widget = qobject_cast<QWidget*>(alvo);
    if (!widget || widget == &janela_ || widget->window() != &janela_) return false;
    auto* soltar = static_cast<QDropEvent*>(evento);
    const std::string caminho = ArquivoDeDados(soltar->mimeData());
    // Packages install as when dropped on the window.
    if (const QStringList zips = TFrmPrincipal::PacotesArrastados(soltar->mimeData()); caminho.empty() && !zips.isEmpty()) {
      soltar->acceptProposedAction();
      if (tipo == QEvent::Drop) QMetaObject::invokeMethod(&janela_, [this, zips] { instalar_(zips); }, Qt::QueuedConnection);
      return true;
    }
    if (caminho.empty()) return false;
    if (!livre_()) {
      soltar->ignore();
      if (tipo == QEvent::Drop) recusar_();
      return true;
    }
    soltar->acceptProposedAction();
    if (tipo == QEvent::Drop)
      QMetaObject::invokeMethod(&janela_, [this, caminho] { abrir_(caminho); }, Qt::QueuedConnection);
    return true;
  }

 private:
  QWidget& janela_;
  std::function<bool()> livre_;
  std::function<void(const std::string&)> abrir_;
  std::function<void()> recusar_;
  std::function<void(const QStringList&)> instalar_;
};

// The data dock's view is made on its first show, whatever shows it (the menu, a data set
// opened, the main window's menu of docks and tool bars): ShowToParent comes while the window is
// still hidden, Show for a visible one.
class TFiltroMostrarDock : public QObject {
 public:
  TFiltroMostrarDock(QDockWidget& dock, std::function<void()> mostrado) : QObject(&dock), mostrado_(std::move(mostrado)) {}

 protected:
  bool eventFilter(QObject* alvo, QEvent* evento) override {
    if (evento->type() == QEvent::ShowToParent || evento->type() == QEvent::Show) {
      mostrado_();
      alvo->removeEventFilter(this);
      deleteLater();
    }
    return false;
  }

 private:
  std::function<void()> mostrado_;
};
}  // namespace

void TFrmPrincipal::MontarDados() {
  Dados = new TDadosAtivos(this);
  Dados->setObjectName(QStringLiteral("Dados"));

  AbrirDados1 = new QAction(QStringLiteral("Abrir dados…"), this);
  AbrirDados1->setObjectName(QStringLiteral("AbrirDados1"));
  AbrirDados1->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
  AbrirDados1->setToolTip(QStringLiteral("Abrir um arquivo de dados (CSV, Excel, SPSS, Stata, SAS, R) no R"));
  VerDados1 = new QAction(QStringLiteral("Ver os dados"), this);
  VerDados1->setObjectName(QStringLiteral("VerDados1"));
  VerDados1->setCheckable(true);
  VerDados1->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+D")));
  VerDados1->setToolTip(QStringLiteral("Mostrar ou esconder o conjunto de dados ativo"));

  MenuDados = new QMenu(QStringLiteral("&Dados"), mm1);
  MenuDados->setObjectName(QStringLiteral("MenuDados"));
  MenuDados->addAction(AbrirDados1);
  MenuDados->addSeparator();
  MenuDados->addAction(VerDados1);
  mm1->insertMenu(ui_->Exibir1->menuAction(), MenuDados);

  ToolBar1->addSeparator();
  ToolBar1->addAction(AbrirDados1);
  CmbDados = new QComboBox(ToolBar1);
  CmbDados->setObjectName(QStringLiteral("CmbDados"));
  CmbDados->setToolTip(QStringLiteral("O conjunto de dados ativo, que os procedimentos usam"));
  CmbDados->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  CmbDados->setMinimumContentsLength(12);
  ToolBar1->addWidget(CmbDados);

  PainelDados = new QLabel(stsBar);
  PainelDados->setObjectName(QStringLiteral("PainelDados"));
  stsBar->addPermanentWidget(PainelDados);

  // The dock now, its view (VistaDados()) when it is first shown.
  DockDados = new QDockWidget(QStringLiteral("Dados"), this);
  DockDados->setObjectName(QStringLiteral("DockDados"));
  addDockWidget(Qt::BottomDockWidgetArea, DockDados);
  DockDados->hide();
  DockDados->installEventFilter(new TFiltroMostrarDock(*DockDados, [this] { VistaDados(); }));

  connect(AbrirDados1, &QAction::triggered, this, [this] { AbrirDados1Click(); });
  connect(VerDados1, &QAction::toggled, DockDados, [this](bool mostrar) {
    if (mostrar) VistaDados();  // before the dock shows, so it shows with its content laid out
    DockDados->setVisible(mostrar);
  });
  connect(DockDados, &QDockWidget::visibilityChanged, VerDados1, [this](bool visivel) {
    if (visivel || DockDados->isHidden()) VerDados1->setChecked(visivel);
  });
  connect(Dados, &TDadosAtivos::AtivoMudou, this, &TFrmPrincipal::MostrarDadosAtivos);
  connect(Dados, &TDadosAtivos::ConjuntosMudaram, this, &TFrmPrincipal::MostrarDadosAtivos);
  connect(CmbDados, &QComboBox::activated, this, [this](int i) {
    if (i >= 0) Dados->DefinirAtivo(DeQString(CmbDados->itemData(i).toString()));
  });
  // A script may have changed, replaced or removed a set, or only its values; rows asked for
  // meanwhile come now.
  connect(sessao_, &TSessaoR::OcupadaMudou, this, [this](bool ocupada) {
    if (ocupada) return;
    AtualizarDados();
    // A view not made yet reads everything when it is.
    if (!vistaDados_) return;
    vistaDados_->Recarregar();
    vistaDados_->Retomar();
  });
  connect(sessao_, &TSessaoR::RTerminou, Dados, [this] { Dados->Limpar(); });

  PreparacoesEntrada.push_back([this](const TLink&) { ConectorR->Execute(Dados->CodigoPreparacao()); });

  EscolherArquivoDados = [this] {
    const QString arquivo = QFileDialog::getOpenFileName(
        this, QStringLiteral("Abrir dados"), QDir::homePath(),
        QStringLiteral("Arquivos de dados (%1);;Todos os arquivos (*)").arg(ParaQString(FiltroArquivosDados())));
    return arquivo.isEmpty() ? std::string() : QFile::encodeName(arquivo).toStdString();
  };
  PerguntarCarga = [this](const std::string& caminho) -> std::optional<TPedidoCarga> {
    TFrmAbrirDados dialogo(caminho, Consulta(), this);
    if (dialogo.exec() != QDialog::Accepted) return std::nullopt;
    return dialogo.Pedido();
  };
  setAcceptDrops(true);
  qApp->installEventFilter(new TFiltroSoltar(*this, [this] { return !sessao_->Ocupada(); },
                                             [this](const std::string& caminho) { AbrirDados(caminho); },
                                             [this] { bloqueio_->Recusar(); },
                                             [this](const QStringList& zips) { InstalarPacotes(zips); }));
  MostrarDadosAtivos();
}

TVistaDados* TFrmPrincipal::VistaDados() {
  if (vistaDados_) return vistaDados_;
  vistaDados_ = new TVistaDados(*Dados, Consulta(), [this] { return RLivre(); }, DockDados);
  DockDados->setWidget(vistaDados_);
  // Made during the dock's own show: shown now rather than at the next turn of the loop.
  if (DockDados->isVisible()) vistaDados_->show();
  return vistaDados_;
}

bool TFrmPrincipal::RLivre() const { return conectado_ && ConectorR && !sessao_->Ocupada(); }

TConsultaR TFrmPrincipal::Consulta() {
  return [this](const std::string& codigo) {
    if (!RLivre()) throw std::runtime_error("O R não está disponível agora");
    return sessao_->Consultar(codigo);
  };
}

void TFrmPrincipal::MostrarDadosAtivos() {
  CmbDados->clear();
  for (const TConjuntoDados& c : Dados->Conjuntos()) CmbDados->addItem(ParaQString(c.nome), ParaQString(c.nome));
  CmbDados->setCurrentIndex(CmbDados->findData(ParaQString(Dados->Nome())));
  CmbDados->setEnabled(!Dados->Conjuntos().empty());
  const TConjuntoDados* a = Dados->Ativo();
  if (!a) {
    PainelDados->setText(QStringLiteral("Nenhum conjunto de dados"));
    return;
  }
  PainelDados->setText(QStringLiteral("Dados: ") + ParaQString(a->nome) + QStringLiteral(" (") +
                       TamanhoDados(a->linhas, a->colunas.size()) + QStringLiteral(")"));
}

void TFrmPrincipal::AtualizarDados() {
  if (!RLivre() || Dados->Conjuntos().empty()) return;
  try {
    Dados->Atualizar(Consulta());
  } catch (const std::exception&) {
    // R cannot answer now (it ended, or is stopped): the sets stay as they were last seen.
  }
}

void TFrmPrincipal::AbrirDados1Click() {
  if (bloqueio_->Recusar()) return;
  const std::string caminho = EscolherArquivoDados();
  if (!caminho.empty()) AbrirDados(caminho);
}

void TFrmPrincipal::AbrirDados(const std::string& caminho) {
  if (bloqueio_->Recusar()) return;
  if (!conectado_ || !ConectorR || ConectorR->GetErrorCode() == ErroRTerminado) {
    BtnConectarClick();
    if (!conectado_) return;  // the status bar says why
  }
  const std::optional<TPedidoCarga> pedido = PerguntarCarga(caminho);
  if (!pedido) return;
  const QString arquivo = QFileInfo(QFile::decodeName(QByteArray::fromStdString(caminho))).fileName();
  const std::string codigo = CodigoCarregar(*pedido);
  const std::optional<TFimExecucao> fim =
      sessao_->Executar("Abrir dados: " + DeQString(arquivo), [&codigo] { ConectorR->Execute(codigo); });
  if (!fim || fim->encerrada || (fim->interrompida && fim->erro)) return;  // the user stopped it: no box
  if (fim->erro) {
    try {
      std::rethrow_exception(fim->erro);
    } catch (const TErroComandoR& e) {
      throw std::runtime_error("O R não conseguiu abrir " + DeQString(arquivo) + ":\n" + e.MensagemR());
    }
  }
  std::optional<TConjuntoDados> conjunto =
      TDadosAtivos::LerDescricao(pedido->nome, Consulta()(TDadosAtivos::CodigoDescrever(pedido->nome)));
  if (!conjunto) throw std::runtime_error("O R não deu um data frame de " + DeQString(arquivo));
  conjunto->origem = caminho;
  Dados->Registrar(std::move(*conjunto));
  VistaDados();
  DockDados->show();
}

void TFrmPrincipal::dragEnterEvent(QDragEnterEvent* evento) {
  if ((!sessao_->Ocupada() && !ArquivoDeDados(evento->mimeData()).empty()) ||
      (ArquivoDeDados(evento->mimeData()).empty() && !PacotesArrastados(evento->mimeData()).isEmpty()))
    evento->acceptProposedAction();
  else
    QMainWindow::dragEnterEvent(evento);
}

void TFrmPrincipal::dropEvent(QDropEvent* evento) {
  const std::string caminho = ArquivoDeDados(evento->mimeData());
  if (const QStringList zips = PacotesArrastados(evento->mimeData()); caminho.empty() && !zips.isEmpty()) {
    evento->acceptProposedAction();
    QMetaObject::invokeMethod(this, [this, zips] { InstalarPacotes(zips); }, Qt::QueuedConnection);
    return;
  }
  if (caminho.empty()) return QMainWindow::dropEvent(evento);
  evento->acceptProposedAction();
  // After the drop has finished: the open dialog and the load must not run inside the drag's
  // own event.
  QMetaObject::invokeMethod(this, [this, caminho] { AbrirDados(caminho); }, Qt::QueuedConnection);
}
