#include "uFrmPrincipal.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRawFont>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTemporaryFile>
#include <QTextDocument>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <utility>

#include "Aplicacao.h"
#include "ArmazemResultados.h"
#include "ArmazenamentoXml.h"
#include "BloqueioOcupado.h"
#include "CapturaSaida.h"
#include "ConfirmarPerda.h"
#include "DialogosResultados.h"
#include "Exportar.h"
#include "ExportarDocumento.h"
#include "Gravacao.h"
#include "MemoriaOpcoes.h"
#include "Mensagens.h"
#include "PerguntasR.h"
#include "RCom.h"
#include "ServidorRserve.h"
#include "SessaoR.h"
#include "TextoQt.h"
#include "UltimoRecurso.h"
#include "PaginaPrograma.h"
#include "Preparo.h"
#include "RegistroResultados.h"
#include "VistaResultados.h"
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
// The results panel took the output panel's place and keeps its remembered height.
const char* const ChaveAlturaSaida = "SaidaR.Altura";
const char* const ChaveGraficos = "Graficos";
constexpr int LarguraMenuPadrao = 198;
constexpr int AlturaMinimaDoc = 80;  // what the results panel leaves to the documentation above it
constexpr int AlturaMinimaResultados = 60;

// Whether every character of a one-line text is drawn by the font itself, not by a fallback
// font whose lines may be taller.
bool UmaLinhaDaFonte(const QString& texto, const QFont& fonte) {
  if (texto.contains(QLatin1Char('\n'))) return false;
  const QRawFont propria = QRawFont::fromFont(fonte);
  if (!propria.isValid()) return false;
  const QList<uint> caracteres = texto.toUcs4();
  return std::all_of(caracteres.begin(), caracteres.end(), [&](uint c) { return propria.supportsCharacter(c); });
}

// A bar button: as wide as the bar, its caption on the left whatever its length; a caption that
// does not fit is cut with "…" (the whole of it is in the tooltip and in text()).
class TBotaoEntrada : public QToolButton {
 public:
  using QToolButton::QToolButton;

  // The bar's layout never reads a button's width (its size policy ignores it), and laying out
  // every caption to measure it costs more, before the first paint, than the rest of the bar. A
  // caption the font draws itself is one line of the font's height, sized as the style sizes
  // any tool button; any other is measured as usual.
  QSize sizeHint() const override {
    if (!UmaLinhaDaFonte(text(), font())) return QToolButton::sizeHint();
    QStyleOptionToolButton opcao;
    initStyleOption(&opcao);
    const QSize conteudo(0, qCeil(QFontMetricsF(font()).height()));
    opcao.rect.setSize(conteudo);
    return style()->sizeFromContents(QStyle::CT_ToolButton, &opcao, conteudo, this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter pintor(this);
    QStyleOptionToolButton opcao;
    initStyleOption(&opcao);
    opcao.text.clear();
    // The current entry: the selection's colours, whatever the style makes of a checked button.
    const bool atual = isChecked();
    if (atual) {
      opcao.state &= ~(QStyle::State_On | QStyle::State_Sunken);
      pintor.fillRect(rect(), palette().brush(QPalette::Highlight));
    }
    pintor.drawComplexControl(QStyle::CC_ToolButton, opcao);
    const int margem = style()->pixelMetric(QStyle::PM_ButtonMargin, &opcao, this) + 2;
    const QRect area = rect().adjusted(margem, 0, -margem, 0);
    pintor.drawItemText(area, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(),
                        fontMetrics().elidedText(text(), Qt::ElideRight, area.width()),
                        atual ? QPalette::HighlightedText : QPalette::ButtonText);
  }
};
}  // namespace

QToolButton* CriarBotaoEntrada(QWidget* pai) { return new TBotaoEntrada(pai); }

namespace {
// The program's icon, at 1x and 2x. Read as PNG by name: a reader left to detect the format
// loads every image plug-in Qt has before the window's first paint.
QIcon IconeDoPrograma() {
  QIcon icone;
  for (const char* arquivo : {":/icones/conectar.png", ":/icones/conectar@2x.png"}) {
    QImageReader leitor(QString::fromLatin1(arquivo), "png");
    leitor.setAutoDetectImageFormat(false);
    QPixmap imagem = QPixmap::fromImage(leitor.read());
    if (imagem.isNull()) continue;
    if (std::strstr(arquivo, "@2x")) imagem.setDevicePixelRatio(2.0);
    icone.addPixmap(imagem);
  }
  return icone;
}
}  // namespace

TFrmPrincipal::TFrmPrincipal(QWidget* parent, TAcessoPasta acesso)
    : QMainWindow(parent), Acesso(acesso), ui_(std::make_unique<Ui::TFrmPrincipal>()) {
  // While the rest of the window is built.
  preparoPagina_ = std::make_unique<TPreparo>(TPaginaPrograma::PreparoDasFontes("inicio.html"));
  IniciarRecursos();
  ui_->setupUi(this);
  if (Acesso == TAcessoPasta::SomenteLeitura) setWindowTitle(windowTitle() + QStringLiteral(" (somente leitura)"));
  ToolBar1 = ui_->ToolBar1;
  BtnConectar = ui_->BtnConectar;
  const QIcon icone = IconeDoPrograma();
  setWindowIcon(icone);
  BtnConectar->setIcon(icone);
  BtnDesconectar = ui_->BtnDesconectar;
  BtnSaida = ui_->BtnSaida;
  ExecutarMostrada1 = ui_->ExecutarMostrada1;
  GuiaPacotes1 = ui_->GuiaPacotes1;
  Sobre1 = ui_->Sobre1;
  MenuLateral = ui_->MenuLateral;
  Splitter1 = ui_->Splitter1;
  Splitter2 = ui_->Splitter2;
  Panel_Vazio = ui_->Panel_Vazio;
  stsBar = ui_->stsBar;
  mm1 = ui_->mm1;
  MenuPacotes = ui_->MenuPacotes;
  Sair1 = ui_->Sair1;
  ConfigurarMenu1 = ui_->ConfigurarMenu1;
  Executar1 = ui_->Executar1;
  Editar2 = ui_->Editar2;
  Excluir1 = ui_->Excluir1;
  GraficosJanelasEResultados1 = ui_->GraficosJanelasEResultados1;
  GraficosSomenteResultados1 = ui_->GraficosSomenteResultados1;
  GraficosSomenteJanelas1 = ui_->GraficosSomenteJanelas1;
  ExportarResultados1 = ui_->ExportarResultados1;
  SalvarScriptR1 = ui_->SalvarScriptR1;
  Historico1 = ui_->Historico1;
  LimparResultados1 = ui_->LimparResultados1;
  auto* grupoGraficos = new QActionGroup(this);
  grupoGraficos->setExclusive(true);
  for (QAction* a : {GraficosJanelasEResultados1, GraficosSomenteResultados1, GraficosSomenteJanelas1}) grupoGraficos->addAction(a);

  if (QWidget* botao = ToolBar1->widgetForAction(BtnConectar)) {
    botao->setObjectName(QStringLiteral("BtnConectar"));
    botao->setMinimumSize(31, 30);
  }

  PainelStatus = new QLabel(stsBar);
  PainelStatus->setObjectName(QStringLiteral("PainelStatus"));
  PainelStatus->setMinimumWidth(50);
  stsBar->addWidget(PainelStatus, 1);
  PainelStatus->setText(QStringLiteral("R não conectado"));
  MontarServidores();

  pm = new QMenu(this);
  pm->setObjectName(QStringLiteral("pm"));
  pm->addAction(Executar1);
  pm->addAction(Editar2);
  pm->addSeparator();
  pm->addAction(Excluir1);

  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);

  // Another program owning the folder: the results are read, never written.
  armazem_ = new TArmazemResultados(ParaQString(PastaResultados), Acesso, this);
  Splitter2->setStretchFactor(0, 1);
  // Until the panel is made (Resultados()) the window keeps where its blocks would start, and
  // shows it when what would show it arrives; once made, the panel does both itself.
  const auto recomecar = [this] {
    if (!resultados_) primeiroResultado_ = TVistaResultados::PrimeiroAoRecarregar(*armazem_);
  };
  connect(armazem_, &TArmazemResultados::Recarregado, this, recomecar);
  connect(armazem_, &TArmazemResultados::Limpo, this, recomecar);
  TVistaResultados::AoChegar(*armazem_, this, [this] {
    if (!resultados_) MostrarSaida();
  });
  connect(ExportarResultados1, &QAction::triggered, this, [this] { ExportarResultados1Click(); });
  connect(SalvarScriptR1, &QAction::triggered, this, [this] { SalvarScriptR1Click(); });
  connect(Historico1, &QAction::triggered, this, [this] { Historico1Click(); });
  connect(LimparResultados1, &QAction::triggered, armazem_, &TArmazemResultados::Limpar);
  connect(grupoGraficos, &QActionGroup::triggered, this, &TFrmPrincipal::DefinirModoGraficos);
  FabricaConector = [this] { return ConectorLocal(); };
  PerguntarReinicio = [this] {
    return ConfirmarPerda(this, QStringLiteral("Ondrix"),
                          QStringLiteral("O R já está conectado. Reiniciar o R? Os objetos e gráficos do R atual serão perdidos."),
                          QStringLiteral("Reiniciar"), QMessageBox::Question);
  };
  sessao_ = new TSessaoR(this);
  bloqueio_ = new TBloqueioOcupado(*sessao_, *stsBar, this);
  registro_ = new TRegistroResultados(*sessao_, *armazem_, this);
  // What a native plug-in prints while it runs goes to its run's block, as R's output does.
  DefinirReceptorSaidaPlugins([this](TCanalSaida canal, std::string_view texto) { registro_->AcrescentarSaida(canal, texto); });
  // The registry takes the session's commands and captured plots itself ("Código R", the plots).
  connect(sessao_, &TSessaoR::RTerminou, this, &TFrmPrincipal::RTerminou);
  connect(sessao_, &TSessaoR::ExecucaoIniciada, this, [this](const std::string& nome) {
    execucao_ = std::make_unique<TExecucaoR>(*sessao_, ParaQString(nome), this, TemposExecucao);
    ExecucaoIniciada();
  });
  connect(sessao_, &TSessaoR::ExecucaoTerminada, this, &TFrmPrincipal::ExecucaoTerminada);
  // R's release has its own progress window: a stopped R takes the whole deadline.
  connect(sessao_, &TSessaoR::LiberacaoIniciada, this, [this] {
    execucao_ = std::make_unique<TExecucaoR>(*sessao_, QStringLiteral("encerrando o R"), this, TemposExecucao, true);
    AtualizarInterromper();
  });
  connect(sessao_, &TSessaoR::LiberacaoTerminada, this, [this] { execucao_.reset(); });
  connect(sessao_, &TSessaoR::PerguntaFeita, this, &TFrmPrincipal::PerguntaDoR);
  connect(sessao_, &TSessaoR::PerguntaEncerrada, this, [this] { DescartarPerguntaR(pergunta_); });

  connect(BtnConectar, &QAction::triggered, this, [this] { BtnConectarClick(); });
  connect(BtnDesconectar, &QAction::triggered, this, [this] { BtnDesconectarClick(); });
  connect(BtnSaida, &QAction::triggered, this, [this](bool mostrar) { BtnSaidaClick(mostrar); });
  connect(ExecutarMostrada1, &QAction::triggered, this, [this] { ExecutarMostrada1Click(); });
  connect(GuiaPacotes1, &QAction::triggered, this, [this] { GuiaPacotes1Click(); });
  connect(Sobre1, &QAction::triggered, this, [this] { Sobre1Click(); });
  // After the busy block gave back what it disabled: R may have ended during the command.
  connect(sessao_, &TSessaoR::OcupadaMudou, this, [this](bool ocupada) {
    if (!ocupada) DefinirConectado(conectado_);
  });
  connect(Sair1, &QAction::triggered, this, &QWidget::close);
  connect(Executar1, &QAction::triggered, this, [this] { Executar1Click(); });
  connect(Editar2, &QAction::triggered, this, [this] { Editar2Click(); });
  connect(MenuLateral, &QWidget::customContextMenuRequested, this, [this](const QPoint& posicao) {
    MenuLateralContextPopup(posicao);
    pm->popup(MenuLateral->mapToGlobal(posicao));
  });
  MontarDados();
  MontarOpcoes();
  MontarPacotes();  // the Pacotes menu's own items first
  MontarEditor();
  MontarReserva();
  MontarExecucao();

  FormCreate();
  MontarBusca();
  RestaurarLayout();
  PrepararLayoutFinal();
  // The previous session's runs come into the panel now; this session's folder is made. After
  // FormCreate: the folder above the store's is there, the catalogue made the workspace in it.
  armazem_->Iniciar();

  // Until an entry is clicked the right side says what the program is and how to start.
  PaginaInicial = new TFrmDica;
  PaginaInicial->setObjectName(QStringLiteral("PaginaInicial"));
  PaginaInicial->setParent(Panel_Vazio, Qt::Widget);
  Panel_Vazio->layout()->addWidget(PaginaInicial);
  PaginaInicial->MostrarPaginaDoPrograma("inicio.html", QStringLiteral("Bem-vindo"));
}

TFrmPrincipal::~TFrmPrincipal() {
  DefinirReceptorSaidaPlugins(nullptr);
  if (layout_) RemoverGravacaoFinal(layout_->Arquivo());
  FormDestroy();
}

void TFrmPrincipal::FormCreate() {
  Atalhos = std::make_unique<TAtalhos>();
  Atalhos->Acesso = Acesso;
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
  EncerrarReserva();
  // Sends "graphics.off()", then closes R; within the release's deadline, with no window left
  // to show the wait (a close of the window has released R already, with it).
  sessao_->Liberar(false);
}

void TFrmPrincipal::MontarMenu() {
  Atalhos->Carregar();
  MontarBarra();
  AtualizarProblemas();
  VigiarPacotes();
}

void TFrmPrincipal::BotaoClick(QToolButton* botao) {
  const int id = botao->property(PropriedadeId).toInt();
  if (!ProcurarLink(id)) {
    LinkAtual = nullptr;
    MarcarAtual();
    return;
  }
  // A click never leaves the button unchecked: the highlight follows LinkAtual alone.
  MarcarAtual();
  SelecionarEntrada(id);
}

TFrmPadrao* TFrmPrincipal::MostrarForm(TFrmPadrao* form, TClasseForm classe) {
  if (FormAtivo) FormAtivo->Desativar();
  if (!classe) {
    Panel_Vazio->hide();
    return nullptr;
  }
  Panel_Vazio->show();
  delete std::exchange(PaginaInicial, nullptr);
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
  MarcarAtual();
  // A native plug-in's main file is a library, not text to edit.
  Editar2->setEnabled(!(LinkAtual && LinkAtual->EhDll));
}

void TFrmPrincipal::Executar1Click() {
  if (!LinkAtual) return;
  // The entry run is the one whose documentation shows.
  const int id = LinkAtual->Id;
  // An entry without documentation to show (no hint, say: a click on it says so) just runs.
  std::error_code erro;
  const bool documentada = LinkAtual->EhDll || (!LinkAtual->Documento.empty() &&
                                                std::filesystem::is_regular_file(LinkAtual->Pasta + LinkAtual->Documento, erro));
  Selecionar(id, documentada);
  if (const TLink* link = ProcurarLink(id)) ExecutarEntrada(*link);
}

void TFrmPrincipal::ExecutarEntrada(const TLink& link) {
  // One command in flight: no question asked for nothing, the status bar says why.
  if (bloqueio_->Recusar()) return;
  // Before the run, so a run that cannot start leaves no header in the output.
  if (!link.EhDll && !ConectorR)
    throw TErroComAcao("Não é possível executar: não está conectado ao R", QStringLiteral("Conectar e executar"), this,
                       [this, id = link.Id] {
                         BtnConectarClick();
                         if (const TLink* l = ProcurarLink(id); l && conectado_) ExecutarEntrada(*l);
                       });
  if (!link.EhDll && !ConferirRequisitos(link)) return;
  std::optional<TListaR> opcoes;
  if (!link.EhDll && !link.Opcoes.empty()) {
    opcoes = PedirOpcoes(link);
    if (!opcoes) return;  // Cancelar: nothing runs, nothing reaches R
  }
  opcoesDaExecucao_ = std::move(opcoes);
  struct TLimpar {
    std::optional<TListaR>& o;
    ~TLimpar() { o.reset(); }
  } limpar{opcoesDaExecucao_};
  // A script's questions reach the user; a native plug-in's own run keeps R's answers without one.
  sessao_->AtenderPerguntas(!link.EhDll);
  // The run's block knows its entry, package and script; its plots go to its folder.
  const std::string pastaGraficos = registro_->PrepararExecucao(link);
  const std::optional<TFimExecucao> fim = sessao_->Executar(link.Nome, [this, &link] {
    // Part of the same run, so they show with it and an interrupt stops them too.
    if (!link.EhDll && ConectorR)
      for (const auto& preparar : PreparacoesEntrada) preparar(link);
    ExecutarLink(link);
  }, pastaGraficos);
  if (!fim) return;
  if (fim->encerrada || (fim->interrompida && fim->erro)) return;  // the user asked for it: no error box
  if (fim->erro) std::rethrow_exception(fim->erro);
}

bool TFrmPrincipal::EmExecucao() const { return sessao_->Ocupada(); }

void TFrmPrincipal::PerguntaDoR(const TPerguntaR& pergunta) {
  DescartarPerguntaR(pergunta_);
  // Over the window, whose run's progress says that R waits for the answer.
  if (execucao_) execucao_->MostrarPergunta();
  pergunta_ = AbrirPerguntaR(pergunta, this, [this, tipo = pergunta.tipo](const TRespostaR& resposta) {
    if (execucao_) execucao_->PerguntaRespondida();
    sessao_->Responder(resposta);
    // Cancelar on a console read stops the run, as an interrupt at a console would.
    if (tipo == TPerguntaR::TTipo::Linha && resposta.estado == TRespostaR::TEstado::Cancelada && execucao_)
      execucao_->Interromper();
  });
}

void TFrmPrincipal::ExecucaoTerminada(const TFimExecucao&) {
  DescartarPerguntaR(pergunta_);
  execucao_.reset();
  AtualizarInterromper();
  if (resultados_) resultados_->Descarregar();
}

void TFrmPrincipal::RTerminou(const std::string& motivo, bool peloUsuario) {
  DefinirConectado(false);
  ReservaSemR();
  if (peloUsuario) {
    PainelStatus->setText(QStringLiteral("R encerrado: ") + ParaQString(motivo) + QStringLiteral(" — não conectado ao R"));
  } else {
    PainelStatus->setText(QStringLiteral("R encerrado: ") + ParaQString(motivo));
  }
}

TVistaResultados* TFrmPrincipal::Resultados() {
  if (resultados_) return resultados_;
  // Hidden before it joins the splitter, which would show it in a visible window.
  auto* vista = new TVistaResultados(*armazem_, Splitter2, primeiroResultado_);
  vista->hide();
  vista->setMinimumHeight(AlturaMinimaResultados);
  vista->DefinirUltimaAltura(alturaResultados_);
  vista->DefinirAcoes(ExportarResultados1, SalvarScriptR1, Historico1);
  Splitter2->addWidget(vista);
  Splitter2->setStretchFactor(1, 0);
  resultados_ = vista;
  connect(vista, &TVistaResultados::SaidaChegou, this, &TFrmPrincipal::MostrarSaida);
  connect(vista->BtnOcultar, &QToolButton::clicked, BtnSaida, [this] { BtnSaida->setChecked(false); });
  connect(vista, &TVistaResultados::BlocosRefeitos, this, &TFrmPrincipal::AnexarProgresso);
  if (layoutFinal_) vista->installEventFilter(this);
  AnexarProgresso();  // a run in flight when the panel is made
  return vista;
}

void TFrmPrincipal::MostrarSaida() {
  BtnSaida->setChecked(true);
  TVistaResultados* vista = Resultados();
  if (!vista->isHidden()) return;
  vista->show();
  const int total = std::max(Splitter2->height(), 1);
  // First time: two fifths of the height, enough for a test's table with the page still in view.
  int altura = vista->UltimaAltura() > 0 ? vista->UltimaAltura() : total * 2 / 5;
  if (altura < vista->minimumHeight() || altura > total - AlturaMinimaDoc)
    altura = std::max(total * 2 / 5, vista->minimumHeight());
  Splitter2->setSizes({std::max(total - altura, 0), altura});
}

void TFrmPrincipal::Editar2Click() {
  // The editor is modal and its Salvar rewrites the package a run may be using.
  if (bloqueio_->Recusar()) return;
  if (!LinkAtual || LinkAtual->EhDll) return;
  EditarPacote(*LinkAtual);
}

void TFrmPrincipal::BtnConectarClick() { ConectarCom(FabricaConector, {}); }

void TFrmPrincipal::ConectarCom(const std::function<std::unique_ptr<TRConnector>()>& fabrica, const QString& onde) {
  // A busy session refuses without a question, the status bar says why.
  if (bloqueio_->Recusar()) return;
  // A live R holds the user's objects and plots: replaced only when the user says so.
  TRConnector* atual = sessao_->Conector();
  if (conectado_ && atual && atual->GetErrorCode() != ErroRTerminado && !PerguntarReinicio()) return;
  // When starting R raises, the current connector and the status stay.
  sessao_->Conectar(fabrica);
  Dados->Limpar();  // the data sets were in the R that went
  TRConnector& conector = *sessao_->Conector();
  if (conector.GetErrorCode() != 0) {
    DefinirConectado(false);
    PainelStatus->setText(QStringLiteral("Não conectado: ") + ParaQString(conector.GetErrorMessage()));
  } else {
    conector.SetWorkDir(PastaTemp);
    ReservaDepoisDeConectar(onde.isEmpty());
    if (auto* remoto = dynamic_cast<IArquivosServidor*>(&conector.Servidor()))
      versaoR_ = remoto->VersaoR();  // R's files are on the server: it is asked there
    else
      versaoR_ = PerguntarVersaoR(conector);
    DefinirConectado(true);
    if (!onde.isEmpty())
      PainelStatus->setText(QStringLiteral("Conectado com R em ") + onde +
                            (versaoR_.empty() ? QString() : QStringLiteral(", R ") + ParaQString(versaoR_)));
    else
      PainelStatus->setText(QStringLiteral("Conectado com R") +
                            (versaoR_.empty() ? QString() : QStringLiteral(" ") + ParaQString(versaoR_)));
  }
}

std::string TFrmPrincipal::PerguntarVersaoR(TRConnector& conector) {
  // Commands return no value: R writes it into a file of ours, outside the program's folder.
  QTemporaryFile arquivo(QDir::tempPath() + QStringLiteral("/ondrix-versao-XXXXXX"));
  if (!arquivo.open()) return {};
  const std::string caminho = arquivo.fileName().toStdString();
  arquivo.close();
  try {
    conector.Execute("writeLines(paste(R.version$major, R.version$minor, sep = \".\"), \"" + LiteralR(caminho) + "\")");
  } catch (const std::exception&) {
    return {};
  }
  QFile lido(QString::fromStdString(caminho));
  if (!lido.open(QIODevice::ReadOnly)) return {};
  const QString versao = QString::fromUtf8(lido.readAll()).trimmed();
  // Only what a version looks like reaches the status bar.
  for (const QChar c : versao)
    if (!c.isDigit() && c != '.') return {};
  return versao.toStdString();
}

void TFrmPrincipal::BtnDesconectarClick() {
  if (bloqueio_->Recusar() || !conectado_) return;
  sessao_->Liberar();  // "graphics.off()", then R is closed
  Dados->Limpar();
  DefinirConectado(false);
  ReservaSemR();
  PainelStatus->setText(QStringLiteral("R não conectado"));
}

void TFrmPrincipal::DefinirConectado(bool conectado) {
  const bool mudou = conectado != conectado_;
  conectado_ = conectado;
  if (!conectado) versaoR_.clear();
  if (!sessao_->Ocupada()) BtnDesconectar->setEnabled(conectado);
  // What "Detalhes" says of an entry's requirements was checked against the R that was there.
  if (mudou && FrmDica && FrmDica->Link && !FrmDica->Link->Requisitos.Vazio()) FrmDica->AtualizarDetalhes();
  AjustarGraficosAoServidor();
}

void TFrmPrincipal::BtnSaidaClick(bool mostrar) {
  if (mostrar) return MostrarSaida();
  if (resultados_) resultados_->hide();
}

void TFrmPrincipal::GuiaPacotes1Click() {
  QFile guia(QStringLiteral(":/paginas/pacotes.md"));
  if (!guia.open(QIODevice::ReadOnly)) throw std::runtime_error("O guia de pacotes não está no programa");
  QTextDocument documento;
  documento.setMarkdown(QString::fromUtf8(guia.readAll()));
  QString html = documento.toHtml();
  // Qt's own fonts and sizes give way to the sample pages' style sheet.
  html.replace(QRegularExpression(QStringLiteral("<body[^>]*>")), QStringLiteral("<body>"));
  html.replace(QStringLiteral("</head>"), QStringLiteral("<title>Guia de pacotes</title>"
                                                         "<link rel=\"stylesheet\" type=\"text/css\" href=\"estilo.css\"></head>"));

  if (FormAtivo && FormAtivo == FrmDica) FormAtivo = nullptr;
  DescartarDica();
  FrmDica = new TFrmDica;
  FrmDica->MostrarPaginaDoPrograma("pacotes.html", QStringLiteral("Guia de pacotes"), html.toUtf8().toStdString());
  MostrarForm(FrmDica, &CriarForm<TFrmDica>);
}

void TFrmPrincipal::Sobre1Click() {
  const QString r = conectado_ ? (versaoR_.empty() ? QStringLiteral("conectado") : ParaQString(versaoR_))
                               : QStringLiteral("não conectado");
  QMessageBox::about(
      this, QStringLiteral("Sobre o Ondrix"),
      QStringLiteral("<h3>Ondrix %1</h3><p>Procedimentos estatísticos prontos, executados no R.</p>"
                     "<p>R: %2<br>Qt: %3</p>"
                     "<p>Licença: este repositório ainda não traz um arquivo de licença. O Ondrix usa o Qt "
                     "(LGPL 3) e o R (GPL 2 ou 3), cada um sob a sua.</p>")
          .arg(QStringLiteral(ONDRIX_VERSAO), r.toHtmlEscaped(), QString::fromLatin1(qVersion())));
}

void TFrmPrincipal::ExecutarMostrada1Click() {
  if (FrmDica && FrmDica->Link && FrmDica == FormAtivo) ExecutarEntrada(*FrmDica->Link);
}

void TFrmPrincipal::RestaurarLayout() {
  layout_ = std::make_unique<TArmazenamentoXml>(PastaConfiguracao + "Oru.xml");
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
  if (altura >= AlturaMinimaResultados && altura <= height()) {
    alturaResultados_ = altura;
    if (resultados_) resultados_->DefinirUltimaAltura(altura);
  }
  const std::string graficos = layout_->Ler(FormaPrincipal, ChaveGraficos).value_or("");
  QAction* modo = GraficosJanelasEResultados1;
  if (graficos == "SomenteResultados") modo = GraficosSomenteResultados1;
  if (graficos == "SomenteJanelas") modo = GraficosSomenteJanelas1;
  modo->setChecked(true);
  DefinirModoGraficos(modo);
  LerOpcaoReserva();
}

void TFrmPrincipal::PrepararLayoutFinal() {
  // Another program owns the folder: nothing of ours is written there, not even at the end.
  if (Acesso == TAcessoPasta::SomenteLeitura) {
    layoutFinal_ = false;
    return;
  }
  // A file there that is not a layout is left for the normal save to deal with.
  std::error_code erro;
  layoutFinal_ = !layout_->Vazio() || !std::filesystem::exists(layout_->Arquivo(), erro) ||
                 std::filesystem::file_size(layout_->Arquivo(), erro) == 0;
  if (!layoutFinal_) return;
  for (QWidget* w : std::initializer_list<QWidget*>{this, MenuLateral, Panel_Vazio}) w->installEventFilter(this);
  if (resultados_) resultados_->installEventFilter(this);  // else when it is made
  temporizadorLayout_.setSingleShot(true);
  temporizadorLayout_.setInterval(300);
  connect(&temporizadorLayout_, &QTimer::timeout, this, &TFrmPrincipal::AtualizarLayoutFinal);
  // A run is when a plug-in may start what outlives it: the layout is current then.
  connect(sessao_, &TSessaoR::ExecucaoIniciada, this, &TFrmPrincipal::AtualizarLayoutFinal);
  AtualizarLayoutFinal();
}

void TFrmPrincipal::AtualizarLayoutFinal() {
  if (!layoutFinal_ || destruida_) return;
  EscreverLayout();
  const QByteArray texto = layout_->Texto();
  DefinirGravacaoFinal(layout_->Arquivo(), std::string(texto.constData(), static_cast<size_t>(texto.size())));
}

bool TFrmPrincipal::eventFilter(QObject* objeto, QEvent* evento) {
  switch (evento->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
      temporizadorLayout_.start();
      break;
    default:
      break;
  }
  return QMainWindow::eventFilter(objeto, evento);
}

void TFrmPrincipal::GravarLayout() {
  EscreverLayout();
  layout_->Salvar();
}

void TFrmPrincipal::EscreverLayout() {
  GravarPosicao(*layout_, FormaPrincipal, *this);
  layout_->EscreverInteiro(FormaPrincipal, ChaveLarguraMenu, Splitter1->sizes().value(0, MenuLateral->width()));
  const int altura = !resultados_             ? alturaResultados_
                     : resultados_->isVisible() ? resultados_->height()
                                                : resultados_->UltimaAltura();
  if (altura > 0) layout_->EscreverInteiro(FormaPrincipal, ChaveAlturaSaida, altura);
  const QAction* graficos = graficosLocal_ ? graficosLocal_ : GraficosSomenteResultados1->isChecked() ? GraficosSomenteResultados1
                                                        : GraficosSomenteJanelas1->isChecked()  ? GraficosSomenteJanelas1
                                                                                                : GraficosJanelasEResultados1;
  layout_->Escrever(FormaPrincipal, ChaveGraficos,
                    graficos == GraficosSomenteResultados1 ? "SomenteResultados"
                    : graficos == GraficosSomenteJanelas1  ? "SomenteJanelas"
                                                           : "JanelasEResultados");
  EscreverOpcaoReserva();
  if (FrmDica) GravarPosicao(*layout_, FormaDica, *FrmDica);
}

void TFrmPrincipal::closeEvent(QCloseEvent* evento) {
  // While R runs a command the window closes only by ending R, when the user says so, once the
  // run is over; while R is being released its progress window is the way out.
  if (sessao_->Ocupada()) {
    evento->ignore();
    if (execucao_ && !execucao_->Liberacao() && !execucao_->Encerrada() && PerguntarSairDuranteExecucao()) {
      fecharAoTerminar_ = true;
      if (execucao_) execucao_->Encerrar();
    }
    return;
  }
  // A layout that cannot be written is not a reason to keep the window open.
  try {
    if (Acesso == TAcessoPasta::Escrita) GravarLayout();
  } catch (const std::exception& erro) {
    MostrarMensagem(TTipoMensagem::Erro, erro.what());
  }
  // R goes now, while the window can still show the wait; the spare with it.
  EncerrarReserva();
  sessao_->Liberar();
  QMainWindow::closeEvent(evento);
}

void TFrmPrincipal::DefinirModoGraficos(QAction* escolhido) {
  // Remembered with the layout (EscreverLayout reads the checked action); the next run draws so.
  escolhido->setChecked(true);
  sessao_->DefinirModoGraficos(escolhido == GraficosSomenteResultados1 ? TModoGraficos::SomenteResultados
                               : escolhido == GraficosSomenteJanelas1  ? TModoGraficos::SomenteJanelas
                                                                       : TModoGraficos::JanelasEResultados);
}

namespace {
std::vector<const TRun*> Blocos(const TArmazemResultados& armazem, const std::vector<int>& indices) {
  std::vector<const TRun*> runs;
  if (indices.empty())
    for (int i = 0; i < armazem.Quantidade(); ++i) runs.push_back(&armazem.Run(i));
  for (int i : indices) runs.push_back(&armazem.Run(i));
  return runs;
}

QString TituloExportacao(const std::vector<const TRun*>& runs) {
  for (const TRun* r : runs)
    if (r->inicio.isValid()) return QStringLiteral("Resultados do Ondrix — ") + r->inicio.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
  return QStringLiteral("Resultados do Ondrix");
}
}  // namespace

void TFrmPrincipal::Exportar(const std::vector<int>& indices, const std::string& caminho, TFormatoExportacao formato, bool codigo) {
  const std::vector<const TRun*> runs = Blocos(*armazem_, indices);
  const QString arquivo = ParaQString(caminho);
  try {
    switch (formato) {
      case TFormatoExportacao::Html: ExportarHtml(runs, TituloExportacao(runs), arquivo, codigo); break;
      case TFormatoExportacao::Pdf: ExportarPdf(runs, TituloExportacao(runs), arquivo, codigo); break;
      case TFormatoExportacao::Docx:
      case TFormatoExportacao::Odt: {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restaurar = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
        ExportarDocumento(runs, TituloExportacao(runs), arquivo,
                          formato == TFormatoExportacao::Docx ? TFormatoDocumento::Docx : TFormatoDocumento::Odt, codigo);
        break;
      }
    }
  } catch (const TErroGravarArquivo& e) {
    throw std::runtime_error("Não foi possível gravar " + caminho + ": " + e.what());
  }
}

void TFrmPrincipal::SalvarScript(const std::vector<int>& indices, const std::string& caminho) {
  try {
    ExportarScriptR(Blocos(*armazem_, indices), ParaQString(caminho));
  } catch (const TErroGravarArquivo& e) {
    throw std::runtime_error("Não foi possível gravar " + caminho + ": " + e.what());
  }
}

void TFrmPrincipal::ExportarResultados1Click() {
  // A panel never made has nothing waiting and nothing selected.
  if (resultados_) resultados_->Descarregar();
  if (armazem_->Quantidade() == 0) throw std::runtime_error("Não há resultados para exportar");
  const std::vector<int> selecionados = resultados_ ? resultados_->Selecionados() : std::vector<int>{};
  TEscolhaExportacao escolha(armazem_->Quantidade(), static_cast<int>(selecionados.size()), this);
  if (escolha.exec() != QDialog::Accepted) return;
  const TFormatoExportacao formato = escolha.Formato();
  static const std::map<TFormatoExportacao, std::pair<QString, QString>> arquivos{
      {TFormatoExportacao::Html, {QStringLiteral("resultados.html"), QStringLiteral("Página HTML (*.html)")}},
      {TFormatoExportacao::Pdf, {QStringLiteral("resultados.pdf"), QStringLiteral("PDF (*.pdf)")}},
      {TFormatoExportacao::Docx, {QStringLiteral("resultados.docx"), QStringLiteral("Documento do Word (*.docx)")}},
      {TFormatoExportacao::Odt, {QStringLiteral("resultados.odt"), QStringLiteral("Documento do LibreOffice (*.odt)")}}};
  const auto& [nome, filtro] = arquivos.at(formato);
  const QString caminho = QFileDialog::getSaveFileName(this, QStringLiteral("Exportar resultados"), QDir::home().filePath(nome), filtro,
                                                       nullptr, QFileDialog::DontUseNativeDialog);
  if (caminho.isEmpty()) return;
  Exportar(escolha.SomenteSelecionados() ? selecionados : std::vector<int>{}, DeQString(caminho), formato, escolha.IncluirCodigo());
}

void TFrmPrincipal::SalvarScriptR1Click() {
  const std::vector<int> selecionados = resultados_ ? resultados_->Selecionados() : std::vector<int>{};
  if (armazem_->Quantidade() == 0) throw std::runtime_error("Não há execuções para salvar como script R");
  const QString caminho = QFileDialog::getSaveFileName(
      this,
      selecionados.empty() ? QStringLiteral("Salvar como script R (todas as execuções)")
                           : QStringLiteral("Salvar como script R (%1 execuções selecionadas)").arg(selecionados.size()),
      QDir::home().filePath(QStringLiteral("resultados.R")), QStringLiteral("Scripts R (*.R *.r)"), nullptr,
      QFileDialog::DontUseNativeDialog);
  if (caminho.isEmpty()) return;
  SalvarScript(selecionados, DeQString(caminho));
}

void TFrmPrincipal::Historico1Click() {
  THistoricoResultados historico(*armazem_, this);
  if (historico.exec() == QDialog::Accepted) MostrarSaida();
}
