#include "uFrmPrincipal.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QSplitter>
#include <QStatusBar>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "ArmazenamentoXml.h"
#include "Mensagens.h"
#include "RCom.h"
#include "SaidaR.h"
#include "uDefOndrix.h"
#include "uFrmDica.h"
#include "uImpParse.h"
#include "ui_uFrmPrincipal.h"
#include "urmConfiguraPlugin.h"

// Outside any namespace, as Q_INIT_RESOURCE requires. The resources sit in a static library,
// whose linker would otherwise drop them.
static void IniciarRecursos() { Q_INIT_RESOURCE(recursos); }

namespace {
const char* const PropriedadeId = "Id";
const char* const FormaPrincipal = "FrmPrincipal";
const char* const FormaDica = "FrmDica";
const char* const ChaveLarguraMenu = "MenuLateral.Width";
const char* const ChaveAlturaSaida = "SaidaR.Altura";
constexpr int LarguraMenuPadrao = 198;
constexpr int AlturaMinimaDoc = 80;  // what the output panel leaves to the documentation above it

QString Q(const std::string& texto) {
  return QString::fromLocal8Bit(texto.data(), static_cast<qsizetype>(texto.size()));
}

// A bar button: as wide as the bar, its caption on the left whatever its length; a caption that
// does not fit is cut with "…" (the whole of it is in the tooltip and in text()).
class TBotaoEntrada : public QToolButton {
 public:
  using QToolButton::QToolButton;

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter pintor(this);
    QStyleOptionToolButton opcao;
    initStyleOption(&opcao);
    opcao.text.clear();
    pintor.drawComplexControl(QStyle::CC_ToolButton, opcao);
    const int margem = style()->pixelMetric(QStyle::PM_ButtonMargin, &opcao, this) + 2;
    const QRect area = rect().adjusted(margem, 0, -margem, 0);
    pintor.drawItemText(area, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(),
                        fontMetrics().elidedText(text(), Qt::ElideRight, area.width()), QPalette::ButtonText);
  }
};
}  // namespace

TFrmPrincipal::TFrmPrincipal(QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::TFrmPrincipal>()) {
  IniciarRecursos();
  ui_->setupUi(this);
  ToolBar1 = ui_->ToolBar1;
  BtnConectar = ui_->BtnConectar;
  MenuLateral = ui_->MenuLateral;
  Splitter1 = ui_->Splitter1;
  Splitter2 = ui_->Splitter2;
  Panel_Vazio = ui_->Panel_Vazio;
  stsBar = ui_->stsBar;
  mm1 = ui_->mm1;
  Sair1 = ui_->Sair1;
  ConfigurarMenu1 = ui_->ConfigurarMenu1;
  Executar1 = ui_->Executar1;
  Editar2 = ui_->Editar2;
  Excluir1 = ui_->Excluir1;

  if (QWidget* botao = ToolBar1->widgetForAction(BtnConectar)) {
    botao->setObjectName(QStringLiteral("BtnConectar"));
    botao->setMinimumSize(31, 30);
  }

  PainelStatus = new QLabel(stsBar);
  PainelStatus->setObjectName(QStringLiteral("PainelStatus"));
  PainelStatus->setMinimumWidth(50);
  stsBar->addWidget(PainelStatus, 1);

  pm = new QMenu(this);
  pm->setObjectName(QStringLiteral("pm"));
  pm->addAction(Executar1);
  pm->addAction(Editar2);
  pm->addSeparator();
  pm->addAction(Excluir1);

  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);

  SaidaR = new TSaidaR(Splitter2);
  SaidaR->setMinimumHeight(60);
  Splitter2->addWidget(SaidaR);
  Splitter2->setStretchFactor(0, 1);
  Splitter2->setStretchFactor(1, 0);
  SaidaR->hide();
  connect(SaidaR, &TSaidaR::SaidaChegou, this, &TFrmPrincipal::MostrarSaida);

  FabricaConector = [] { return std::make_unique<TRConnector>(); };

  connect(BtnConectar, &QAction::triggered, this, [this] { BtnConectarClick(); });
  connect(Sair1, &QAction::triggered, this, &QWidget::close);
  connect(Executar1, &QAction::triggered, this, [this] { Executar1Click(); });
  connect(Editar2, &QAction::triggered, this, [this] { Editar2Click(); });
  connect(MenuLateral, &QWidget::customContextMenuRequested, this, [this](const QPoint& posicao) {
    if (ocupado_) return;
    MenuLateralContextPopup(posicao);
    pm->popup(MenuLateral->mapToGlobal(posicao));
  });

  FormCreate();
  RestaurarLayout();
}

TFrmPrincipal::~TFrmPrincipal() { FormDestroy(); }

void TFrmPrincipal::FormCreate() {
  Atalhos = std::make_unique<TAtalhos>();
  MontarMenu();
}

void TFrmPrincipal::FormDestroy() {
  if (std::exchange(destruida_, true)) return;
  // The panel lives in Panel_Vazio, but the process-wide pointer must not outlive it, and it
  // shows an entry of the catalogue freed below.
  FormAtivo = nullptr;
  LinkAtual = nullptr;
  delete std::exchange(FrmDica, nullptr);
  Atalhos.reset();
  DesligarConector();  // what R says while closing is no business of a window going away
  ConectorR.reset();   // sends "graphics.off()", then closes R
}

void TFrmPrincipal::MontarMenu() {
  Atalhos->Carregar();

  TSecao* secao = nullptr;
  for (int32_t s = 0; Atalhos->Secoes.Obter(s, secao); ++s) {
    auto* pagina = new QWidget;
    pagina->setObjectName(QStringLiteral("Pagina%1").arg(s + 1));
    auto* layout = new QVBoxLayout(pagina);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);

    TLink* link = nullptr;
    for (int32_t e = 0; secao->ObterLink(e, link); ++e) {
      auto* botao = new TBotaoEntrada(pagina);
      botao->setObjectName(QStringLiteral("Botao%1").arg(link->Id));
      botao->setText(Q(link->Nome));
      botao->setToolTip(Q(link->Nome));
      botao->setProperty(PropriedadeId, link->Id);
      botao->setAutoRaise(true);
      botao->setToolButtonStyle(Qt::ToolButtonTextOnly);
      botao->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
      connect(botao, &QToolButton::clicked, this, [this, botao] { BotaoClick(botao); });
      layout->addWidget(botao);
    }
    layout->addStretch(1);
    MenuLateral->addItem(pagina, Q(secao->Nome));
  }
}

void TFrmPrincipal::BotaoClick(QToolButton* botao) {
  if (ocupado_) return;
  LinkAtual = ProcurarLink(botao->property(PropriedadeId).toInt());
  if (!LinkAtual) return;

  if (FormAtivo && FormAtivo == FrmDica) FormAtivo = nullptr;  // so Desativar is not called on it
  delete std::exchange(FrmDica, nullptr);

  // No owner: the panel is reparented into Panel_Vazio and freed here or in FormDestroy.
  FrmDica = new TFrmDica;
  FrmDica->Link = LinkAtual;
  // The panel's "Executar" runs through this window, like the context menu's, so that it too
  // is one guarded command in flight.
  QPushButton* executar = FrmDica->btnExecutar();
  disconnect(executar, &QPushButton::clicked, FrmDica, &TFrmDica::btnExecutarClick);
  connect(executar, &QPushButton::clicked, this, [this, dica = FrmDica] {
    if (dica->Link) ExecutarEntrada(*dica->Link);
  });
  MostrarForm(FrmDica, &CriarForm<TFrmDica>);
}

TFrmPadrao* TFrmPrincipal::MostrarForm(TFrmPadrao* form, TClasseForm classe) {
  if (FormAtivo) FormAtivo->Desativar();
  if (!classe) {
    Panel_Vazio->hide();
    return nullptr;
  }
  Panel_Vazio->show();
  if (!form) form = classe(this);

  // Embedded: a plain child filling the panel, never a window of its own.
  form->setParent(Panel_Vazio, Qt::Widget);
  Panel_Vazio->layout()->addWidget(form);
  form->show();  // its show handler renders the page
  form->Ativar();
  FormAtivo = form;
  return form;
}

const TLink* TFrmPrincipal::ProcurarLink(int id) const {
  if (!Atalhos) return nullptr;
  TSecao* secao = nullptr;
  for (int32_t s = 0; Atalhos->Secoes.Obter(s, secao); ++s) {
    TLink* link = nullptr;
    for (int32_t e = 0; secao->ObterLink(e, link); ++e)
      if (link->Id == id) return link;
  }
  return nullptr;
}

QToolButton* TFrmPrincipal::BotaoDoLink(int id) const {
  for (auto* botao : MenuLateral->findChildren<QToolButton*>())
    if (botao->property(PropriedadeId).isValid() && botao->property(PropriedadeId).toInt() == id) return botao;
  return nullptr;
}

void TFrmPrincipal::MenuLateralContextPopup(const QPoint& posicao) {
  if (QWidget* pagina = MenuLateral->currentWidget()) {
    const QPoint ponto = pagina->mapFromGlobal(MenuLateral->mapToGlobal(posicao));
    for (QWidget* w = pagina->childAt(ponto); w && w != pagina; w = w->parentWidget()) {
      const QVariant id = w->property(PropriedadeId);
      if (qobject_cast<QToolButton*>(w) && id.isValid()) {
        LinkAtual = ProcurarLink(id.toInt());
        break;
      }
    }
  }
  // A native plug-in's main file is a library, not text to edit.
  Editar2->setEnabled(!(LinkAtual && LinkAtual->EhDll));
}

void TFrmPrincipal::Executar1Click() {
  if (LinkAtual) ExecutarEntrada(*LinkAtual);
}

void TFrmPrincipal::ExecutarEntrada(const TLink& link) {
  if (ocupado_) return;
  if (ConectorR.get() != ligado_) {
    // Replaced behind the window's back (a plug-in, a test): the hooks follow it.
    DesligarConector();
    LigarConector();
  }
  struct TOcupado {
    explicit TOcupado(TFrmPrincipal& j) : j_(j) {
      j_.ocupado_ = true;
      if (j_.notificador_) j_.notificador_->setEnabled(false);  // the command's wait reads the channel
    }
    ~TOcupado() { j_.ocupado_ = false; }
    TFrmPrincipal& j_;
  };
  std::exception_ptr erro;
  bool interrompida = false, encerrada = false;
  {
    TOcupado ocupado(*this);
    SaidaR->IniciarExecucao(link.Nome);
    {
      TExecucaoR execucao(ligado_ ? &ligado_->Servidor() : nullptr, Q(link.Nome), this, TemposExecucao);
      execucao_ = &execucao;
      try {
        ExecutarLink(link);
      } catch (...) {
        erro = std::current_exception();
      }
      execucao_ = nullptr;
      interrompida = execucao.Interrompida();
      encerrada = execucao.Encerrada();
    }
    if (encerrada) {
      std::string motivo = ConectorR ? ConectorR->GetErrorMessage() : std::string();
      if (motivo.empty()) motivo = "R was killed";
      SaidaR->Anotar(QStringLiteral("O R foi encerrado pelo usuário."));
      DesligarConector();
      ConectorR.reset();
      PainelStatus->setText(QStringLiteral("R encerrado: ") + Q(motivo) + QStringLiteral(" — não conectado ao R"));
    } else if (interrompida && erro) {
      SaidaR->Anotar(QStringLiteral("Interrompido pelo usuário."));
    }
    SaidaR->Descarregar();
    // Clicks and keys held back during the run are delivered now, while every handler that
    // could start something still refuses, so none of them runs a second command afterwards.
    QCoreApplication::processEvents();
  }
  AtualizarNotificador();
  if (ligado_ && notificador_) ligado_->Servidor().ProcessPending();  // what came after the result

  if (encerrada || (interrompida && erro)) return;  // the user asked for it: no error box
  if (erro) std::rethrow_exception(erro);
}

void TFrmPrincipal::MostrarSaida() {
  if (!SaidaR->isHidden()) return;
  SaidaR->show();
  const int total = std::max(Splitter2->height(), 1);
  // First time: two fifths of the height, enough for a test's table with the page still in view.
  int altura = SaidaR->UltimaAltura() > 0 ? SaidaR->UltimaAltura() : total * 2 / 5;
  if (altura < SaidaR->minimumHeight() || altura > total - AlturaMinimaDoc) altura = std::max(total * 2 / 5, SaidaR->minimumHeight());
  Splitter2->setSizes({std::max(total - altura, 0), altura});
}

void TFrmPrincipal::LigarConector() {
  if (!ConectorR) return;
  ligado_ = ConectorR.get();
  IStatConnector& servidor = ligado_->Servidor();
  servidor.SetOutputListener([this](TCanalSaida canal, std::string_view texto) { SaidaR->Acrescentar(canal, texto); });
  servidor.SetEndListener([this](const std::string& motivo) { RFinalizou(motivo); });
  AtualizarNotificador();
}

void TFrmPrincipal::DesligarConector() {
  RemoverNotificador();
  if (ligado_ && ConectorR.get() == ligado_) {
    IStatConnector& servidor = ligado_->Servidor();
    servidor.SetOutputListener(nullptr);
    servidor.SetEndListener(nullptr);
    servidor.SetWaiter(nullptr);
  }
  ligado_ = nullptr;
}

void TFrmPrincipal::RFinalizou(const std::string& motivo) {
  // The channel is closed by now: its watch goes before the number is reused.
  RemoverNotificador();
  PainelStatus->setText(QStringLiteral("R encerrado: ") + Q(motivo));
  SaidaR->Anotar(QStringLiteral("R encerrado: ") + Q(motivo));
}

void TFrmPrincipal::AtualizarNotificador() {
  const int fd = ligado_ && ConectorR.get() == ligado_ ? ligado_->Servidor().ChannelDescriptor() : -1;
  if (notificador_ && (fd < 0 || notificador_->socket() != fd)) RemoverNotificador();
  if (fd < 0) return;
  if (!notificador_) {
    notificador_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notificador_, &QSocketNotifier::activated, this, &TFrmPrincipal::CanalLegivel);
  }
  notificador_->setEnabled(!ocupado_);
}

void TFrmPrincipal::RemoverNotificador() {
  if (!notificador_) return;
  notificador_->setEnabled(false);
  // Possibly inside its own signal.
  std::exchange(notificador_, nullptr)->deleteLater();
}

void TFrmPrincipal::CanalLegivel() {
  if (ocupado_) return;
  if (!ligado_ || ConectorR.get() != ligado_) {
    RemoverNotificador();
    return;
  }
  ligado_->Servidor().ProcessPending();
}

void TFrmPrincipal::Editar2Click() {
  if (ocupado_) return;
  if (!LinkAtual || LinkAtual->EhDll) return;
  TFrmConfiguraPlugin editor(this);
  editor.Link = LinkAtual;
  editor.exec();
}

void TFrmPrincipal::BtnConectarClick() {
  if (ocupado_) return;
  // Creating it starts R; when that raises, the current connector and the status stay.
  std::unique_ptr<TRConnector> novo = FabricaConector();
  DesligarConector();
  std::unique_ptr<TRConnector> anterior = std::exchange(ConectorR, std::move(novo));
  // The new one is current; the old one is closed now, so no R is left running unseen.
  anterior.reset();
  LigarConector();

  if (ConectorR->GetErrorCode() != 0) {
    PainelStatus->setText(QStringLiteral("Não conectado: ") + Q(ConectorR->GetErrorMessage()));
  } else {
    PainelStatus->setText(QStringLiteral("Conectado com R"));
    ConectorR->SetWorkDir(PastaTemp);
  }
}

void TFrmPrincipal::RestaurarLayout() {
  layout_ = std::make_unique<TArmazenamentoXml>(PastaAplicacao + "Oru.xml");
  layout_->Carregar();

  if (!RestaurarPosicao(*layout_, FormaPrincipal, *this)) {
    resize(859, 475);
    if (const QScreen* tela = QGuiApplication::primaryScreen()) {
      QRect moldura = frameGeometry();
      moldura.moveCenter(tela->availableGeometry().center());
      move(moldura.topLeft());
    }
  }
  int largura = layout_->LerInteiro(FormaPrincipal, ChaveLarguraMenu).value_or(LarguraMenuPadrao);
  if (largura < MenuLateral->minimumWidth() || largura > width() - Panel_Vazio->minimumWidth())
    largura = LarguraMenuPadrao;
  Splitter1->setSizes({largura, std::max(width() - largura, Panel_Vazio->minimumWidth())});
  const int altura = layout_->LerInteiro(FormaPrincipal, ChaveAlturaSaida).value_or(0);
  if (altura >= SaidaR->minimumHeight() && altura <= height()) SaidaR->DefinirUltimaAltura(altura);
}

void TFrmPrincipal::GravarLayout() {
  GravarPosicao(*layout_, FormaPrincipal, *this);
  layout_->EscreverInteiro(FormaPrincipal, ChaveLarguraMenu, Splitter1->sizes().value(0, MenuLateral->width()));
  const int altura = SaidaR->isVisible() ? SaidaR->height() : SaidaR->UltimaAltura();
  if (altura > 0) layout_->EscreverInteiro(FormaPrincipal, ChaveAlturaSaida, altura);
  if (FrmDica) GravarPosicao(*layout_, FormaDica, *FrmDica);
  layout_->Salvar();
}

void TFrmPrincipal::closeEvent(QCloseEvent* evento) {
  // Not while R runs a command: the progress window is the way out of it.
  if (ocupado_) {
    evento->ignore();
    return;
  }
  // A layout that cannot be written is not a reason to keep the window open.
  try {
    GravarLayout();
  } catch (const std::exception& erro) {
    MostrarMensagem(TTipoMensagem::Erro, erro.what());
  }
  QMainWindow::closeEvent(evento);
}
