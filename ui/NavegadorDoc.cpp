#include "NavegadorDoc.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineNotification>
#include <QWebEngineProfile>
#include <QWebEngineQuotaRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineView>
#include <utility>

#include "AbrirNavegador.h"
#include "EsquemaDoc.h"
#include "MotorWeb.h"

// Outside any namespace, as Q_INIT_RESOURCE requires: the refusal page, in this library's own
// resources.
static void IniciarRecursosDoc() {
  static const bool iniciado = [] {
    Q_INIT_RESOURCE(web);
    return true;
  }();
  (void)iniciado;
}

namespace {

const char* const PaginaRecusa = ":/paginas/recusada.html";

}  // namespace

TGuardaPedidos::TGuardaPedidos(QString host, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), host_(std::move(host)) {}

bool TGuardaPedidos::Permitido(const QUrl& url, const QString& host) {
  return url.scheme() == QLatin1String(TEsquemaDoc::Nome) && url.host() == host && url.port() == -1 &&
         url.userInfo().isEmpty();
}

void TGuardaPedidos::interceptRequest(QWebEngineUrlRequestInfo& pedido) {
  // Our own page, shown in place of a refused one. The page admits a main-frame data: load only
  // when it asked for it, and the engine lets no page start one itself.
  if (pedido.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame &&
      pedido.requestUrl().scheme() == QLatin1String("data"))
    return;
  if (!Permitido(pedido.requestUrl(), host_)) pedido.block(true);
}

TPaginaDoc::TPaginaDoc(QWebEngineProfile* perfil, QString host, QObject* parent)
    : QWebEnginePage(perfil, parent), host_(std::move(host)) {
  connect(this, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origem, Feature recurso) { setFeaturePermission(origem, recurso, PermissionDeniedByUser); });
  connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
          [](QWebEngineFileSystemAccessRequest pedido) { pedido.reject(); });
  connect(this, &QWebEnginePage::fullScreenRequested, this,
          [](QWebEngineFullScreenRequest pedido) { pedido.reject(); });
  connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
          [](QWebEngineRegisterProtocolHandlerRequest pedido) { pedido.reject(); });
  QT_WARNING_PUSH
  QT_WARNING_DISABLE_DEPRECATED
  connect(this, &QWebEnginePage::quotaRequested, this, [](QWebEngineQuotaRequest pedido) { pedido.reject(); });
  QT_WARNING_POP
  // Not opened: a link meant for a new window opens here when it is the package's, or goes to
  // the user's browser after asking when it is the web's; a script gets nothing.
  connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& pedido) {
    if (!pedido.isUserInitiated()) return;
    const QUrl destino = pedido.requestedUrl();
    if (TGuardaPedidos::Permitido(destino, host_))
      QTimer::singleShot(0, this, [this, destino] { load(destino); });
    else if (EhDaWeb(destino))
      QTimer::singleShot(0, this, [this, destino] { OferecerAoNavegador(destino); });
  });
}

bool TPaginaDoc::EhDaWeb(const QUrl& url) { return EhEnderecoDaWeb(url); }

bool TPaginaDoc::acceptNavigationRequest(const QUrl& url, NavigationType tipo, bool quadroPrincipal) {
  if (TGuardaPedidos::Permitido(url, host_)) return true;
  if (recusaPendente_ && quadroPrincipal && url.scheme() == QLatin1String("data")) {
    recusaPendente_ = false;
    return true;
  }
  // Deferred: the engine is in the middle of deciding, and a box or a new load must not run
  // inside that.
  if (tipo == NavigationTypeLinkClicked && EhDaWeb(url))
    QTimer::singleShot(0, this, [this, url] { OferecerAoNavegador(url); });
  else if (quadroPrincipal)
    QTimer::singleShot(0, this, [this, url] { MostrarRecusa(url); });
  return false;
}

void TPaginaDoc::MostrarRecusa(const QUrl& endereco) {
  IniciarRecursosDoc();
  QFile arquivo(PaginaRecusa);
  QString pagina = arquivo.open(QIODevice::ReadOnly) ? QString::fromUtf8(arquivo.readAll())
                                                     : QStringLiteral("<p>Endereço recusado: @ENDERECO@</p>");
  pagina.replace(QLatin1String("@ENDERECO@"), endereco.toDisplayString().toHtmlEscaped());
  recusaPendente_ = true;
  // The package's own root as base: the panel's address stays on the package.
  setHtml(pagina, TEsquemaDoc::Montar(host_, ""));
  emit Recusada(endereco);
}

void TPaginaDoc::OferecerAoNavegador(const QUrl& endereco) {
  QWidget* vista = QWebEngineView::forPage(this);
  ::OferecerAoNavegador(endereco, vista ? vista->window() : nullptr);
}

QWebEnginePage* TPaginaDoc::createWindow(WebWindowType) { return nullptr; }

QStringList TPaginaDoc::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) { return {}; }

void TPaginaDoc::javaScriptAlert(const QUrl&, const QString&) {}

bool TPaginaDoc::javaScriptConfirm(const QUrl&, const QString&) { return false; }

bool TPaginaDoc::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) { return false; }

QMenu* TVistaDoc::MenuDeContexto() {
  QMenu* menu = QWebEngineView::createStandardContextMenu();
  QList<QAction*> permitidas;
  for (const auto acao : {QWebEnginePage::Back, QWebEnginePage::Forward, QWebEnginePage::Reload, QWebEnginePage::Copy,
                          QWebEnginePage::SelectAll, QWebEnginePage::Unselect, QWebEnginePage::CopyLinkToClipboard,
                          QWebEnginePage::CopyImageToClipboard})
    permitidas.append(pageAction(acao));
  for (QAction* item : menu->actions())
    if (!item->isSeparator() && !permitidas.contains(item)) menu->removeAction(item);
  menu->setSeparatorsCollapsible(true);
  return menu;
}

void TVistaDoc::contextMenuEvent(QContextMenuEvent* evento) {
  QMenu* menu = MenuDeContexto();
  menu->setAttribute(Qt::WA_DeleteOnClose, true);
  menu->popup(evento->globalPos());
}

QByteArray TNavegadorDoc::Politica(const TRegrasDoc& regras, const QString& host) {
  if (!regras.Politica) return {};
  // Chromium's 'self' does not match a scheme of ours: the package's origin is named instead.
  const QByteArray proprio = QByteArray(TEsquemaDoc::Nome) + "://" + host.toLatin1();
  QByteArray politica = "default-src " + proprio + "; img-src " + proprio + " data:; style-src " + proprio +
                        " 'unsafe-inline'; font-src " + proprio + " data:; media-src " + proprio +
                        "; frame-src " + proprio + "; form-action " + proprio + "; base-uri " + proprio +
                        "; object-src 'none'; connect-src 'none'; worker-src 'none'";
  politica += regras.Javascript ? "; script-src " + proprio : QByteArray("; script-src 'none'");
  return politica;
}

void TNavegadorDoc::Ajustar(QWebEngineSettings& ajustes, const TRegrasDoc& regras) {
  using A = QWebEngineSettings;
  for (const auto& [atributo, ligado] : std::initializer_list<std::pair<A::WebAttribute, bool>>{
           {A::JavascriptEnabled, regras.Javascript},
           {A::JavascriptCanOpenWindows, false},
           {A::JavascriptCanAccessClipboard, false},
           {A::JavascriptCanPaste, false},
           {A::AllowWindowActivationFromJavaScript, false},
           {A::LocalStorageEnabled, false},
           {A::LocalContentCanAccessRemoteUrls, false},
           {A::LocalContentCanAccessFileUrls, false},
           {A::AllowRunningInsecureContent, false},
           {A::AllowGeolocationOnInsecureOrigins, false},
           {A::HyperlinkAuditingEnabled, false},
           {A::DnsPrefetchEnabled, false},
           {A::WebRTCPublicInterfacesOnly, true},
           {A::PluginsEnabled, false},
           {A::PdfViewerEnabled, false},
           {A::FullScreenSupportEnabled, false},
           {A::ScreenCaptureEnabled, false},
           {A::WebGLEnabled, false},
           {A::NavigateOnDropEnabled, false},
           {A::ErrorPageEnabled, false},  // never the engine's English page
           {A::AutoLoadIconsForPage, false},
           {A::TouchIconsEnabled, false},
       })
    ajustes.setAttribute(atributo, ligado);
  // Schemes the engine does not know (mailto among them) reach acceptNavigationRequest only on a
  // user's click; there they are offered to the browser after asking, or refused.
  ajustes.setUnknownUrlSchemePolicy(A::AllowUnknownUrlSchemesFromUserInteraction);
}

TNavegadorDoc::TNavegadorDoc(const std::string& pasta, QWidget* pai, TRegrasDoc regras)
    : perfil_((IniciarMotorWeb(), std::make_unique<QWebEngineProfile>())) {  // no storage name: off the record
  IniciarRecursosDoc();
  // Pages come from the package folder through the scheme and nothing else may be fetched.
  perfil_->setHttpCacheType(QWebEngineProfile::NoCache);
  perfil_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  perfil_->setSpellCheckEnabled(false);
  perfil_->cookieStore()->setCookieFilter([](const QWebEngineCookieStore::FilterRequest&) { return false; });
  perfil_->setNotificationPresenter([](std::unique_ptr<QWebEngineNotification>) {});
  QObject::connect(perfil_.get(), &QWebEngineProfile::downloadRequested, perfil_.get(),
          [](QWebEngineDownloadRequest* pedido) { pedido->cancel(); });
  Ajustar(*perfil_->settings(), regras);

  esquema_ = new TEsquemaDoc(pasta, Politica(regras, TEsquemaDoc::HostDaPasta(pasta)), perfil_.get());
  perfil_->installUrlSchemeHandler(TEsquemaDoc::Nome, esquema_);
  perfil_->setUrlRequestInterceptor(new TGuardaPedidos(esquema_->Host(), perfil_.get()));

  pagina_ = std::make_unique<TPaginaDoc>(perfil_.get(), esquema_->Host());
  Ajustar(*pagina_->settings(), regras);
  vista_ = std::make_unique<TVistaDoc>(pai);
  vista_->setPage(pagina_.get());
  vista_->setAcceptDrops(false);
}

TNavegadorDoc::~TNavegadorDoc() = default;

const std::string& TNavegadorDoc::Pasta() const { return esquema_->Raiz(); }

void TNavegadorDoc::Abrir(const std::string& relativo) { vista_->setUrl(esquema_->Endereco(relativo)); }

void TNavegadorDoc::Sobrepor(const std::string& relativo, std::string conteudo) {
  esquema_->Sobrepor(esquema_->Raiz() + relativo, std::move(conteudo));
}
