#pragma once
// Serves a package's extraction folder to the documentation view. A file is reached as
// dica://<host>/<path inside the folder>, one host per folder, so relative links, images and
// style sheets resolve against the folder and Chromium's own URL normalisation keeps ".." at
// its root. Pages (.$$$, .htm, .html) go out as text/html whatever their extension. The
// program's own pages (the welcome page) are served the same way from its resources, under a
// host of their own.
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>
#include <optional>
#include <string>
#include <vector>

class QWebEngineProfile;

class TEsquemaDoc : public QWebEngineUrlSchemeHandler {
  Q_OBJECT

 public:
  static constexpr const char* Nome = "dica";

  // The handler installed on the profile, installing one (owned by the profile) the first time.
  static TEsquemaDoc* Do(QWebEngineProfile* perfil);

  // The address of `relativo` inside `pasta` (a folder ending with '/').
  QUrl Endereco(const std::string& pasta, const std::string& relativo);

  // The address of one of the program's own pages, `relativo` inside the resource folder
  // PastaDoPrograma.
  static QUrl EnderecoDoPrograma(const std::string& relativo);
  static constexpr const char* HostDoPrograma = "ondrix";
  static constexpr const char* PastaDoPrograma = ":/paginas/";

  // The file for a decoded URL path inside `raiz`, or nothing when the path leaves it (a ".."
  // part, a NUL byte) or names the folder itself.
  static std::optional<std::string> Resolver(const std::string& raiz, const std::string& caminhoUrl);

  // What the view is told the file holds.
  static QByteArray TipoDoArquivo(const std::string& caminho);

  void requestStarted(QWebEngineUrlRequestJob* pedido) override;

 private:
  explicit TEsquemaDoc(QObject* parent);
  void ServirDoPrograma(QWebEngineUrlRequestJob* pedido);

  std::vector<std::string> pastas_;  // host "p<n>" is pastas_[n]
};
