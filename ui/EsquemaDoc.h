#pragma once
// Serves one package's extraction folder to the documentation view. A file is reached as
// dica://<host>/<path inside the folder>; each folder has a host of its own for the life of the
// program, so relative links, images and style sheets resolve against the folder, Chromium's own
// URL normalisation keeps ".." at its root, and no two packages share an origin. A handler knows
// only its own folder: any other host is not found. Pages (.$$$, .htm, .html) go out as
// text/html whatever their extension, with a content security policy in front. The program's
// own pages (the welcome page) are served the same way from its resources, under a host of
// their own.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>
#include <map>
#include <optional>
#include <string>

class TEsquemaDoc : public QWebEngineUrlSchemeHandler {
  Q_OBJECT

 public:
  static constexpr const char* Nome = "dica";

  // `raiz` is the folder served (ending with '/'); `politica` the content security policy put
  // in front of every page, none when empty.
  TEsquemaDoc(const std::string& raiz, QByteArray politica, QObject* parent);

  // The host of a folder: the same for the same folder for as long as the program runs.
  static QString HostDaPasta(const std::string& pasta);

  // The program's own pages: the resource folder PastaDoPrograma, at host HostDoPrograma.
  static QUrl EnderecoDoPrograma(const std::string& relativo);
  static constexpr const char* HostDoPrograma = "ondrix";
  static constexpr const char* PastaDoPrograma = ":/paginas/";

  const std::string& Raiz() const { return raiz_; }
  const QString& Host() const { return host_; }

  // The address of `relativo` inside the folder.
  QUrl Endereco(const std::string& relativo) const;
  // The same for the folder served at `host`.
  static QUrl Montar(const QString& host, const std::string& relativo);

  // The file for a decoded URL path inside `raiz`, or nothing when the path leaves it (a ".."
  // part, a NUL byte) or names the folder itself.
  static std::optional<std::string> Resolver(const std::string& raiz, const std::string& caminhoUrl);

  // What the view is told the file holds.
  static QByteArray TipoDoArquivo(const std::string& caminho);

  // The page with a <meta> carrying `politica` put where it takes effect without changing how
  // the page is parsed: after a byte-order mark, leading blanks and comments and a doctype.
  static QByteArray ComPolitica(const QByteArray& pagina, const QByteArray& politica);

  // Serves `conteudo` as the file `caminho` of the folder (a page generated for a folder the
  // program may not write), in place of what is on disk; replaces an earlier one for that file.
  void Sobrepor(const std::string& caminho, std::string conteudo);

  void requestStarted(QWebEngineUrlRequestJob* pedido) override;

 private:
  std::string raiz_;
  QString host_;
  QByteArray politica_;
  std::map<std::string, std::string> sobrepostos_;
};
