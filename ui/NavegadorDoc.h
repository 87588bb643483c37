#pragma once
// The browser of the documentation panel, closed off so that a package's page reaches its own
// folder and nothing else: no file: URL, no network, no other package, no new window, no
// download, no plug-in, no permission, no storage that outlives it. Each layer holds alone:
//  - an off-the-record profile of its own, so nothing a page stores is seen by another;
//  - the settings (scripts, storage, plug-ins, DNS prefetch and the rest off);
//  - a request guard on the profile that blocks every request not for the package's host,
//    which is what stops images, frames, fetch, XHR and WebSocket;
//  - the page, which refuses navigation away from the package (showing a page of ours instead),
//    offers web links to the user's browser after a confirmation, opens no window and grants
//    nothing;
//  - the content security policy the scheme puts in front of every page.
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <memory>
#include <string>

class QWebEngineProfile;
class QWebEngineSettings;
class QContextMenuEvent;
class QMenu;
class QWidget;
class TEsquemaDoc;

// What a page may do. The panel uses the defaults; a looser set exists so the inner layers can
// be shown to hold on their own.
struct TRegrasDoc {
  bool Javascript = false;
  bool Politica = true;  // the content security policy on every page
};

// Blocks every request that is not for the one package host it was made for.
class TGuardaPedidos : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT

 public:
  TGuardaPedidos(QString host, QObject* parent);
  void interceptRequest(QWebEngineUrlRequestInfo& pedido) override;

  static bool Permitido(const QUrl& url, const QString& host);

 private:
  const QString host_;
};

class TPaginaDoc : public QWebEnginePage {
  Q_OBJECT

 public:
  TPaginaDoc(QWebEngineProfile* perfil, QString host, QObject* parent = nullptr);

  // Shows our page saying that `endereco` was refused, in place of whatever was asked for.
  void MostrarRecusa(const QUrl& endereco);

  // Asks the user, showing the address, whether to open it in their browser; opens it if so.
  void OferecerAoNavegador(const QUrl& endereco);

  // Web addresses a link may hand to the user's browser.
  static bool EhDaWeb(const QUrl& url);

 signals:
  // A navigation was refused and our page is being shown in its place.
  void Recusada(const QUrl& endereco);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType tipo, bool quadroPrincipal) override;
  QWebEnginePage* createWindow(WebWindowType tipo) override;
  QStringList chooseFiles(FileSelectionMode modo, const QStringList& antigos, const QStringList& tipos) override;
  void javaScriptAlert(const QUrl& origem, const QString& mensagem) override;
  bool javaScriptConfirm(const QUrl& origem, const QString& mensagem) override;
  bool javaScriptPrompt(const QUrl& origem, const QString& mensagem, const QString& padrao,
                        QString* resposta) override;

 private:
  const QString host_;
  bool recusaPendente_ = false;  // our own page is on its way: its one data: load passes
};

// The view, whose context menu keeps only what stays inside the panel (back, forward, reload,
// copy, select): no new window, no saving, no source, no inspector.
class TVistaDoc : public QWebEngineView {
  Q_OBJECT

 public:
  using QWebEngineView::QWebEngineView;
  // The engine's menu for the last right click, trimmed.
  QMenu* MenuDeContexto();

 protected:
  void contextMenuEvent(QContextMenuEvent* evento) override;
};

// The view, its page and its profile for one package folder, released in the order the engine
// needs (view, page, profile). The view is a child of `pai`, which must outlive this object.
class TNavegadorDoc {
 public:
  TNavegadorDoc(const std::string& pasta, QWidget* pai, TRegrasDoc regras = {});
  ~TNavegadorDoc();
  TNavegadorDoc(const TNavegadorDoc&) = delete;
  TNavegadorDoc& operator=(const TNavegadorDoc&) = delete;

  QWebEngineView* Vista() const { return vista_.get(); }
  TPaginaDoc* Pagina() const { return pagina_.get(); }
  QWebEngineProfile* Perfil() const { return perfil_.get(); }
  const std::string& Pasta() const;

  // Shows the file `relativo` of the folder.
  void Abrir(const std::string& relativo);
  // Serves `conteudo` as the file `relativo` of the folder instead of what is on disk.
  void Sobrepor(const std::string& relativo, std::string conteudo);

  // The policy put in front of every page, and the settings every page gets.
  static QByteArray Politica(const TRegrasDoc& regras, const QString& host);
  static void Ajustar(QWebEngineSettings& ajustes, const TRegrasDoc& regras);

 private:
  std::unique_ptr<QWebEngineProfile> perfil_;
  TEsquemaDoc* esquema_ = nullptr;  // owned by the profile
  std::unique_ptr<TPaginaDoc> pagina_;
  std::unique_ptr<TVistaDoc> vista_;
};
