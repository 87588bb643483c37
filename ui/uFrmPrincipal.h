#pragma once
// The main window: the side bar built from the catalogue, the panel that shows the selected
// entry's documentation, the context menu to run or edit an entry, and "Conectar".
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class TFormatoExportacao;

#include "BloqueioPasta.h"
#include "CargaDados.h"
#include "DadosAtivos.h"
#include "OpcoesPacote.h"
#include "ProgressoR.h"
#include "STATCONNECTORSRVLib_TLB.h"

class QAction;
class QFileSystemWatcher;
class QComboBox;
class QDockWidget;
class QLabel;
class QMenu;
class QMenuBar;
class QMimeData;
class QSplitter;
class QStatusBar;
class QToolBar;
class QToolBox;
class QToolButton;
class TArmazenamentoXml;
class TBloqueioOcupado;
class TBuscaPacotes;
class TAtalhos;
class TFrmDica;
class TFrmPadrao;
class TPreparo;
class TMemoriaOpcoes;
class TRConnector;
class TReservaR;
class TArmazemResultados;
class TRegistroResultados;
class TVistaResultados;
class TSessaoR;
class TVistaDados;
struct TFimExecucao;
struct TLink;
struct TServidorSalvo;
struct TPedidoSenha;
struct TSenhaDada;
class TCofreSenhas;

namespace Ui {
class TFrmPrincipal;
}

// A kind of form MostrarForm can create: makes one owned by `dono`.
using TClasseForm = TFrmPadrao* (*)(QWidget* dono);
template <class TForm>
TFrmPadrao* CriarForm(QWidget* dono) {
  return new TForm(dono);
}

// A button of the side bar: as wide as the bar, its caption cut with "…" when it does not fit,
// highlighted while checked (the current entry).
QToolButton* CriarBotaoEntrada(QWidget* pai);

class TFrmPrincipal : public QMainWindow {
  Q_OBJECT
 public:
  // Runs FormCreate: loads the catalogue (package messages show now, before any window) and
  // builds the bar; then restores the layout from Oru.xml. SomenteLeitura (another program owns
  // the folder): packages are read as extracted, and nothing is written there (no extraction,
  // no doc.$$$, no Oru.xml, no script saved).
  explicit TFrmPrincipal(QWidget* parent = nullptr, TAcessoPasta acesso = TAcessoPasta::Escrita);
  // Runs FormDestroy.
  ~TFrmPrincipal() override;

  // Controls of the layout (uFrmPrincipal.ui).
  QToolBar* ToolBar1;
  QAction* BtnConectar;
  QAction* BtnDesconectar;     // ends R on purpose; enabled while R is connected
  QAction* BtnSaida;           // shows and hides "Resultados"; checked while it shows
  QAction* ExecutarMostrada1;  // runs the entry whose documentation is shown
  QAction* Interromper1;       // R > "Interromper": enabled while the run in flight can be interrupted
  QAction* GuiaPacotes1;
  QAction* Sobre1;
  QToolBox* MenuLateral;
  QSplitter* Splitter1;
  QSplitter* Splitter2;  // Panel_Vazio above, Resultados below
  QWidget* Panel_Vazio;
  TFrmDica* PaginaInicial = nullptr;  // the welcome page in Panel_Vazio, until a form is shown there
  // "Resultados", hidden until output comes; made on first need (shown, output arrived, asked).
  TVistaResultados* Resultados();
  // Opções > "Gráficos": where a run's plots go (one of the three is checked).
  QAction* GraficosJanelasEResultados1;
  QAction* GraficosSomenteResultados1;
  QAction* GraficosSomenteJanelas1;
  // The "Resultados" menu.
  QAction* ExportarResultados1;
  QAction* SalvarScriptR1;
  QAction* Historico1;
  QAction* LimparResultados1;
  QStatusBar* stsBar;
  QLabel* PainelStatus;  // status panel 0
  QMenuBar* mm1;
  QAction* Sair1;
  QAction* ConfigurarMenu1;
  QMenu* pm;
  QAction* Executar1;
  QAction* Editar2;
  QAction* Excluir1;
  // Your own data: the "Dados" menu, "Abrir dados…" (also on the tool bar), the active set's combo
  // box on the tool bar, its name and size in the status bar, and the data view's dock.
  QMenu* MenuPacotes;  // "Pacotes", after Exibir: installing, reloading, finding and checking packages
  // The column of the side bar: the search field and its results above MenuLateral (the list
  // takes the bar's place while a query is typed); "Procurar…" (Ctrl+F) in Pacotes goes to it.
  QWidget* ColunaLateral = nullptr;
  TBuscaPacotes* Busca = nullptr;
  QAction* Procurar1 = nullptr;
  void Procurar1Click();
  // Shows the entry a result names (SelecionarEntrada); one no longer in the catalogue says so.
  void MostrarResultadoBusca(int id);
  QMenu* MenuDados;
  QAction* AbrirDados1;
  QAction* VerDados1;  // shows and hides the data view
  QComboBox* CmbDados;
  QLabel* PainelDados;
  QDockWidget* DockDados;
  // The dock's data view, made when the dock is first shown or when asked.
  TVistaDados* VistaDados();
  TDadosAtivos* Dados;  // the data sets open in R; a child of the window

  // The packages' life in the program (ui/PrincipalPacotes.cpp): the "Pacotes" menu's items,
  // the column around the side bar (the offer to reload, then the search field, then the bar),
  // the offer itself (in ColunaLateral, above the search field) and the status bar's link to the
  // problems of the last load.
  QAction* InstalarPacote1;
  QAction* RemoverPacote1;
  QAction* RecarregarPacotes1;  // F5
  QAction* ProblemasPacotes1;
  QWidget* BarraRecarregar;  // above the side bar while the packages' folder changed unloaded
  QLabel* PainelProblemas;   // "2 pacotes com problemas", a link to Problemas…; hidden when none

  const TAcessoPasta Acesso;
  std::unique_ptr<TAtalhos> Atalhos;
  TFrmPadrao* FormAtivo = nullptr;
  const TLink* LinkAtual = nullptr;

  // Makes the connector "Conectar" starts; replaceable so tests can use a fake server. The
  // default adopts the spare R host when there is one.
  std::function<std::unique_ptr<TRConnector>()> FabricaConector;
  // Makes the spare R host (a server whose start can be made ahead): none unless set before the
  // window is first shown (the program sets it; a test that wants a spare does).
  std::function<std::unique_ptr<IStatConnector>()> FabricaReserva;
  // Opções > "Manter um R de reserva" (checked by default, remembered in Oru.xml).
  QAction* ManterReserva1 = nullptr;
  // The spare R host, once the window was shown with FabricaReserva set; else null.
  TReservaR* Reserva() const { return reserva_; }
  // "Conectar" while R is connected: whether to restart it (true) or keep it. The real question
  // by default (Cancelar unless the user picks Reiniciar); replaceable so tests can answer.
  std::function<bool()> PerguntarReinicio;
  // "Abrir dados…": the file to open ("" when the user cancelled), and what to load from it
  // (nothing when cancelled): the file dialog and the open dialog by default; replaceable so
  // tests can answer.
  std::function<std::string()> EscolherArquivoDados;
  std::function<std::optional<TPedidoCarga>(const std::string& caminho)> PerguntarCarga;
  // What runs inside an R script entry's run before its script, in order (each sends its own
  // commands to R): the active data set, the entry's options.
  std::vector<std::function<void(const TLink&)>> PreparacoesEntrada;
  // Something a script entry declares that it needs is missing (`faltam`; `instalavel`: packages
  // among them): install the packages and run, run all the same, or run nothing. The real
  // question when empty (Cancelar unless the user picks another); tests put an answer here.
  enum class TResposta { Instalar, ExecutarAssimMesmo, Cancelar };
  std::function<TResposta(const TLink&, const std::vector<TEstadoRequisito>& faltam, bool instalavel)>
      PerguntarRequisitos;

  void FormCreate();
  void FormDestroy();
  void BtnConectarClick();
  void BtnDesconectarClick();
  void BtnSaidaClick(bool mostrar);
  void ExecutarMostrada1Click();
  void GuiaPacotes1Click();
  void Sobre1Click();
  // R on a server (Rserve): the drop-down beside "Conectar" and Opções > "Servidores R…" list
  // the saved servers; choosing one connects with the password remembered in the secret store,
  // or asks for it. Replaceable so tests can answer: the password (nothing: cancelled) and
  // whether to send it over a connection that is neither TLS nor local.
  std::function<std::optional<TSenhaDada>(const TServidorSalvo&, const TPedidoSenha&)> PerguntarSenha;
  std::function<bool(const TServidorSalvo&)> ConfirmarSenhaInsegura;
  TCofreSenhas* Cofre = nullptr;
  QMenu* MenuServidores = nullptr;
  QAction* ServidoresR1 = nullptr;
  QAction* BaixarArquivosServidor1 = nullptr;
  void ConectarServidor(const TServidorSalvo& servidor);
  void ServidoresR1Click();
  // Copies what the last package run left in its folder on the server into a folder the user
  // picks (`destino` when given).
  void BaixarArquivosServidor1Click(const QString& destino = {});
  // Whether R is connected and alive, and its version ("4.2.2", "" when unknown).
  bool RConectado() const { return conectado_; }
  const std::string& VersaoR() const { return versaoR_; }
  // `posicao` in MenuLateral's coordinates.
  void MenuLateralContextPopup(const QPoint& posicao);
  void Executar1Click();
  void Editar2Click();
  // The editor on the package of `link`; after Salvar, the status bar says what was saved and
  // the package is shown again as it now is.
  void EditarPacote(const TLink& link);
  QAction* EditarPacote1 = nullptr;  // "Pacotes > Editar pacote…": the entry shown

  void MontarMenu();
  void BotaoClick(QToolButton* botao);

  // Runs the load again (after the command in flight when there is one) and rebuilds the bar:
  // the entry selected and the one shown stay so where they still exist (found again by their
  // package and name: ids follow the load and may change), the bar keeps its section and scroll.
  // Every TLink pointer and id taken before is stale afterwards.
  void RecarregarPacotes();
  // Called after every reload, once the bar is rebuilt.
  std::vector<std::function<void()>> AoRecarregar;
  // Selects the entry and shows its documentation, the bar opening its section and showing its
  // button. Raises when no entry has that id or its package left the packages' folder.
  void SelecionarEntrada(int id);
  // Copies each archive into the user's packages' folder (a temporary name, then a rename) after
  // loading it aside as the load would, then reloads. An archive with something wrong is not
  // copied; one named as an installed package is copied only if the user says so. Raises, after
  // the others are installed, with what was wrong.
  void InstalarPacotes(const QStringList& arquivos);
  // Removes the user's archive of that name after a confirmation, then reloads. Raises for a
  // package of the machine's shared folder.
  void RemoverPacote(const std::string& pacote);
  // The local archives (*.zip) among what is dragged.
  static QStringList PacotesArrastados(const QMimeData* dados);
  void InstalarPacote1Click();
  void RemoverPacote1Click();
  void ProblemasPacotes1Click();
  // Replaceable so tests can answer: the archives to install (none: cancelled), whether to replace
  // the installed package of that name, the package to remove ("": cancelled) and the confirmation.
  std::function<QStringList()> EscolherPacotesInstalar;
  std::function<bool(const std::string& pacote, bool doSistema)> PerguntarSubstituir;
  std::function<std::string()> EscolherPacoteRemover;
  std::function<bool(const std::string& pacote)> ConfirmarRemocao;
  // Whether the packages' folder differs from what the last load read (the watch's check).
  bool PacotesMudaram() const;
  // The watch noticed a change: shows the offer above the bar (unless the folder is back as loaded).
  void PastaPacotesMudou();
  // Embeds `form` (or a new one of `classe` when it is null) in Panel_Vazio and makes it the
  // active form; with no `classe` only hides the panel. Returns the form shown.
  TFrmPadrao* MostrarForm(TFrmPadrao* form, TClasseForm classe);
  const TLink* ProcurarLink(int id) const;

  // The bar button of an entry, or null.
  QToolButton* BotaoDoLink(int id) const;

  // What "Executar" does, from the context menu or the panel: ExecutarLink as the session's
  // one command in flight. Its block opens in the results; the window stays free to browse (the
  // side bar, the documentation, the results) while what would start another command is
  // refused (Bloqueio), and after a moment the block's header and the status bar show the time
  // and "Interromper". While another command is in flight nothing happens but the status bar's
  // message. An error raised by the run goes to the caller, except after the user interrupted
  // it or ended R.
  void ExecutarEntrada(const TLink& link);
  // The R session this window observes.
  TSessaoR& Sessao() const { return *sessao_; }
  // True while a command is in flight (or R is being released).
  bool EmExecucao() const;
  // The one rule for what may start while R is busy: what starts a command registers there
  // and asks it first.
  TBloqueioOcupado& Bloqueio() const { return *bloqueio_; }
  // The progress of the command in flight, or null.
  TExecucaoR* Execucao() const { return execucao_.get(); }
  // Closing the window while R runs a command: true to end R and close. The real question by
  // default (Cancelar unless the user picks to end R); replaceable so tests can answer.
  std::function<bool()> PerguntarSairDuranteExecucao;
  // The dialog of R's question waiting for the user, or null.
  QDialog* PerguntaAberta() const { return pergunta_.data(); }
  TTemposExecucao TemposExecucao;

  // Shows the results panel at its remembered height.
  void MostrarSaida();

  // Opens a data file in R as the user would: connects first when R is not, asks what to load
  // (PerguntarCarga), loads it as a run (progress window, Interromper), and makes it the active
  // data set. A file R cannot read raises one error with R's reason; the active set stays.
  void AbrirDados(const std::string& caminho);
  void AbrirDados1Click();
  // The session's query, refused while R is busy or not connected.
  TConsultaR Consulta();
  bool RLivre() const;
  // The results store and model the panel shows (a child of the window).
  TArmazemResultados& Armazem() const { return *armazem_; }
  // "Exportar resultados…": asks what and where, then writes. "Salvar como script R…" likewise.
  void ExportarResultados1Click();
  void SalvarScriptR1Click();
  void Historico1Click();
  // Writes the blocks `indices` of the model (all with an empty list) to `caminho`; a .docx or
  // .odt through pandoc, with the wait cursor while it converts.
  void Exportar(const std::vector<int>& indices, const std::string& caminho, TFormatoExportacao formato, bool codigo = true);
  void SalvarScript(const std::vector<int>& indices, const std::string& caminho);

  // A script entry's requirements as R has them now; raises when they cannot be checked (R not
  // connected, busy, the query failed).
  std::vector<TEstadoRequisito> VerificarRequisitos(const TLink& link);
  // What "Detalhes" lists for an entry with requirements: each with whether it is met, or why
  // they were not checked.
  std::vector<std::string> LinhasRequisitos(const TLink& link);
  // Before a script entry with requirements runs: true to go on. When something is missing,
  // asks (PerguntarRequisitos) and may install the packages in a run of their own; a check that
  // cannot be made is said in a box and does not stop the entry. Raises when an install left a
  // package missing.
  bool ConferirRequisitos(const TLink& link);
  // The options dialog of an entry, filled with the values last used for it: the values chosen
  // (and remembered), or nothing when the user cancelled.
  std::optional<TListaR> PedirOpcoes(const TLink& link);

 protected:
  void closeEvent(QCloseEvent* evento) override;
  // Moves and resizes of the window and its panels bring the layout kept for an unexpected end
  // up to date, a moment later.
  bool eventFilter(QObject* objeto, QEvent* evento) override;
  // A data file dropped on the window is opened as with "Abrir dados…".
  void dragEnterEvent(QDragEnterEvent* evento) override;
  void dropEvent(QDropEvent* evento) override;
  // The first show asks for the spare R host.
  void showEvent(QShowEvent* evento) override;

 private:
  void RestaurarLayout();
  void GravarLayout();
  // The current placement into layout_, unsaved.
  void EscreverLayout();
  // The layout as it is now, prepared to be written if the program dies of a fault it cannot
  // catch (a plug-in's thread).
  void PrepararLayoutFinal();
  void AtualizarLayoutFinal();
  void RTerminou(const std::string& motivo, bool peloUsuario);
  void ExecucaoTerminada(const TFimExecucao& fim);
  // R asks the user during a run: the dialog over the progress window, its answer to R.
  void PerguntaDoR(const TPerguntaR& pergunta);

  void DefinirConectado(bool conectado);
  // The spare R host (ui/PrincipalReserva.cpp): its option, and whether one is wanted after
  // each change of the connection.
  void MontarReserva();
  void LerOpcaoReserva();
  void EscreverOpcaoReserva();
  void ReservaDepoisDeConectar(bool local);
  void ReservaSemR();
  void EncerrarReserva();
  std::unique_ptr<TRConnector> ConectorLocal();
  TReservaR* reserva_ = nullptr;  // a child of the window
  int conexoesLocais_ = 0;        // local R connected this session
  // The busy rule's part of the window (PrincipalExecucao.cpp): Interromper, what is refused
  // while R runs, the run's progress in the status bar and in its block.
  void MontarExecucao();
  void ExecucaoIniciada();
  void AnexarProgresso();
  void AtualizarInterromper();
  void FicouLivre();
  // The documentation panel goes; during a run only after it, since the run may have started
  // from the panel's own button.
  void DescartarDica();
  void MontarDados();
  void MontarOpcoes();
  void MontarEditor();
  void PacoteSalvo(const std::string& pacote, const std::vector<std::string>& membros);
  void MontarBusca();
  TResposta PerguntaPadraoRequisitos(const TLink& link, const std::vector<TEstadoRequisito>& faltam, bool instalavel);
  void MostrarDadosAtivos();
  void AtualizarDados();
  std::string PerguntarVersaoR(TRConnector& conector);
  void MontarServidores();
  void MontarPacotes();
  void MontarBarra();
  void MostrarLink(const TLink& link);
  // SelecionarEntrada; the documentation shown only when `mostrar`.
  void Selecionar(int id, bool mostrar);
  void MostrarPaginaInicial();
  void MarcarAtual();
  void AtualizarProblemas();
  void VigiarPacotes();
  bool recarregarPendente_ = false;
  bool recarregando_ = false;
  QFileSystemWatcher* vigia_ = nullptr;
  QObject* navegacaoBarra_ = nullptr;  // the keys of the bar's buttons
  QTimer atrasoVigia_;
  std::vector<std::pair<std::string, std::string>> fotoPacotes_;     // names and identities as last loaded
  std::vector<std::pair<std::string, std::string>> fotoDispensada_;  // the change the user dismissed
  void MontarMenuServidores();
  // On a server plots only reach the results: Opções > Gráficos shows so while connected to
  // one, and the local choice (kept here meanwhile) comes back for local R.
  void AjustarGraficosAoServidor();
  QAction* graficosLocal_ = nullptr;
  // "Conectar" with `fabrica`; `onde` names the server in the status bar ("" for local R).
  void ConectarCom(const std::function<std::unique_ptr<TRConnector>()>& fabrica, const QString& onde);

  bool conectado_ = false;
  std::string versaoR_;
  std::unique_ptr<Ui::TFrmPrincipal> ui_;
  std::unique_ptr<TArmazenamentoXml> layout_;
  bool layoutFinal_ = false;
  QTimer temporizadorLayout_;
  bool destruida_ = false;
  TSessaoR* sessao_;  // a child of the window
  TArmazemResultados* armazem_;  // a child of the window
  TRegistroResultados* registro_;  // a child of the window
  // Null until first needed: a window that never shows them never pays for them.
  TVistaResultados* resultados_ = nullptr;
  TVistaDados* vistaDados_ = nullptr;
  // What the panel would hold had it been made at start: its first block, its remembered height.
  int primeiroResultado_ = 0;
  int alturaResultados_ = 0;
  void DefinirModoGraficos(QAction* escolhido);
  TBloqueioOcupado* bloqueio_;
  std::unique_ptr<TExecucaoR> execucao_;
  std::unique_ptr<TMemoriaOpcoes> memoriaOpcoes_;
  std::optional<TListaR> opcoesDaExecucao_;  // the entry's options while its run prepares
  QPointer<QDialog> pergunta_;
  bool fecharAoTerminar_ = false;     // the user closed the window during a run and ended R
  bool detalhesPendentes_ = false;    // a panel shown during a run: its requirements checked after
  std::vector<QPointer<QWidget>> dicasAposExecucao_;
  std::unique_ptr<TPreparo> preparoPagina_;  // the welcome page's fonts, until the window shows
};
