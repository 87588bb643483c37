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
#include <functional>
#include <string>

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

  // The work (for a TPreparo, run while the window is built) of laying the page `pagina` out
  // once in a document nobody shows: the font lookups it needs are then in the font database's
  // shared caches when the window lays the same page out before its first paint.
  static std::function<void()> PreparoDasFontes(const std::string& pagina);

 signals:
  // A link was refused and the refusal page is shown in its place.
  void Recusada(const QUrl& endereco);

 private:
  void MostrarRecusa(const QUrl& endereco);

  std::string pagina_;
  std::optional<std::string> conteudo_;
};

