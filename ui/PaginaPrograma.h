#pragma once
// The program's own pages (the welcome page, the package guide) in the documentation panel,
// drawn by Qt's rich text from the program's resources, in the sample pages' style sheet: the
// window shows them at start-up without loading the web engine. Like the web view, a page here
// reaches its resource folder and nothing else: no file, no network, no other resource;
// http, https and mailto links go to the user's browser after asking, any other link shows the
// refusal page.
#include <QTextBrowser>
#include <QUrl>
#include <optional>
#include <string>
#include <thread>

class TPaginaPrograma : public QTextBrowser {
  Q_OBJECT

 public:
  static constexpr const char* Pasta = ":/paginas/";

  explicit TPaginaPrograma(QWidget* pai = nullptr);

  // Shows the page `pagina` of the folder; with `conteudo`, that HTML in its place.
  void Mostrar(const std::string& pagina, std::optional<std::string> conteudo = std::nullopt);

  // The resource a link or a style sheet of the page shown names, or empty when it would leave
  // the folder (another scheme, a host, a ".." part).
  QString Resolver(const QUrl& url) const;

  // What a click on a link does: the page's own anchors scroll, pages of the folder open, web
  // addresses are offered to the browser, everything else is refused.
  void Seguir(const QUrl& url);

  QVariant loadResource(int tipo, const QUrl& nome) override;

 signals:
  // A link was refused and the refusal page is shown in its place.
  void Recusada(const QUrl& endereco);

 private:
  void MostrarRecusa(const QUrl& endereco);

  std::string pagina_;
  std::optional<std::string> conteudo_;
};

// A page of the folder laid out once on a thread of its own, in a document nobody shows, while
// the window is being built: the font lookups the page needs are then in the font database's
// shared caches when the window lays the same page out before its first paint. Waits for the
// thread when it ends.
class TPreparoPagina {
 public:
  explicit TPreparoPagina(const std::string& pagina);
  ~TPreparoPagina() { Esperar(); }
  TPreparoPagina(const TPreparoPagina&) = delete;
  TPreparoPagina& operator=(const TPreparoPagina&) = delete;

  void Esperar();

 private:
  std::thread preparo_;
};
