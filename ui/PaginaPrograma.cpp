#include "PaginaPrograma.h"

#include <QDir>
#include <QFile>
#include <QTextDocument>
#include <utility>

#include "AbrirNavegador.h"

// Outside any namespace, as Q_INIT_RESOURCE requires; the resources sit in a static library.
static void IniciarRecursosPaginas() {
  static const bool iniciado = [] {
    Q_INIT_RESOURCE(recursos);
    return true;
  }();
  (void)iniciado;
}

namespace {

QUrl Endereco(const std::string& pagina) {
  return QUrl(QStringLiteral("qrc") + QLatin1Char(':') + QLatin1String(TPaginaPrograma::Pasta).mid(1) +
              QString::fromStdString(pagina));
}

// The resource `url` names from the page at `base`, or empty when it would leave the folder.
QString ResolverEm(const QUrl& base, const QUrl& url) {
  const QUrl alvo = url.isRelative() ? base.resolved(url) : url;
  if (alvo.scheme() != QLatin1String("qrc") || !alvo.host().isEmpty() || !alvo.userInfo().isEmpty()) return {};
  const QString bruto = alvo.path(QUrl::FullyDecoded);
  if (bruto.contains(QChar(0))) return {};
  const QString caminho = QDir::cleanPath(bruto);
  const QString raiz = QLatin1String(TPaginaPrograma::Pasta).mid(1);  // "/paginas/"
  if (!caminho.startsWith(raiz) || caminho.size() == raiz.size() || caminho.split(QLatin1Char('/')).contains(QLatin1String("..")))
    return {};
  return QLatin1Char(':') + caminho;
}

QVariant ComoRecurso(int tipo, const QByteArray& dados) {
  if (tipo == QTextDocument::HtmlResource || tipo == QTextDocument::StyleSheetResource) return QString::fromUtf8(dados);
  return dados;
}

QVariant LerRecurso(int tipo, const QString& caminho) {
  QFile arquivo(caminho);
  if (!arquivo.open(QIODevice::ReadOnly)) return {};
  return ComoRecurso(tipo, arquivo.readAll());
}

// A page of the folder outside any browser, its style sheet read as the browser reads it.
class TDocumentoPrograma : public QTextDocument {
 protected:
  QVariant loadResource(int tipo, const QUrl& nome) override {
    const QString caminho = ResolverEm(baseUrl(), nome);
    return caminho.isEmpty() ? QVariant() : LerRecurso(tipo, caminho);
  }
};

}  // namespace

TPaginaPrograma::TPaginaPrograma(QWidget* pai) : QTextBrowser(pai) {
  IniciarRecursosPaginas();
  setObjectName(QStringLiteral("PaginaPrograma"));
  setFrameShape(QFrame::NoFrame);
  setOpenLinks(false);  // every click goes through Seguir
  setOpenExternalLinks(false);
  connect(this, &QTextBrowser::anchorClicked, this, &TPaginaPrograma::Seguir);
}

void TPaginaPrograma::Mostrar(const std::string& pagina, std::optional<std::string> conteudo) {
  pagina_ = pagina;
  conteudo_ = std::move(conteudo);
  const QUrl endereco = Endereco(pagina);
  // The same address again would not be read again.
  if (source() == endereco) reload();
  else setSource(endereco, QTextDocument::HtmlResource);
}

QString TPaginaPrograma::Resolver(const QUrl& url) const {
  return ResolverEm(source().isEmpty() ? Endereco("") : source(), url);
}

QVariant TPaginaPrograma::loadResource(int tipo, const QUrl& nome) {
  const QString caminho = Resolver(nome);
  if (caminho.isEmpty()) return {};
  if (conteudo_ && caminho == QLatin1String(Pasta) + QString::fromStdString(pagina_))
    return ComoRecurso(tipo, QByteArray::fromStdString(*conteudo_));
  return LerRecurso(tipo, caminho);
}

void TPaginaPrograma::Seguir(const QUrl& url) {
  if (url.isRelative() && url.path().isEmpty() && url.hasFragment()) return scrollToAnchor(url.fragment());
  if (EhEnderecoDaWeb(url)) return OferecerAoNavegador(url, window());
  const QString caminho = Resolver(url);
  const QString pasta = QLatin1String(Pasta);
  const bool pagina = caminho.endsWith(QLatin1String(".html")) &&
                      (QFile::exists(caminho) || (conteudo_ && caminho == pasta + QString::fromStdString(pagina_)));
  if (!pagina) return MostrarRecusa(url);
  const std::string nome = caminho.mid(pasta.size()).toStdString();
  if (nome != pagina_) {
    // Another page of the program: not the generated one, which belongs to its own address.
    pagina_ = nome;
    conteudo_.reset();
    setSource(Endereco(nome), QTextDocument::HtmlResource);
  }
  const QUrl alvo = url.isRelative() ? source().resolved(url) : url;
  if (alvo.hasFragment()) scrollToAnchor(alvo.fragment());
}

void TPaginaPrograma::MostrarRecusa(const QUrl& endereco) {
  QFile arquivo(QStringLiteral(":/paginas/recusada.html"));
  QString pagina = arquivo.open(QIODevice::ReadOnly) ? QString::fromUtf8(arquivo.readAll())
                                                     : QStringLiteral("<p>Endereço recusado: @ENDERECO@</p>");
  pagina.replace(QLatin1String("@ENDERECO@"), endereco.toDisplayString().toHtmlEscaped());
  setHtml(pagina);
  emit Recusada(endereco);
}

std::function<void()> TPaginaPrograma::PreparoDasFontes(const std::string& pagina) {
  IniciarRecursosPaginas();
  return [endereco = Endereco(pagina)] {
    TDocumentoPrograma documento;
    documento.setBaseUrl(endereco);
    documento.setHtml(LerRecurso(QTextDocument::HtmlResource, ResolverEm(endereco, endereco)).toString());
    // Any width: the fonts a page needs do not depend on where its lines break.
    documento.setTextWidth(600);
    (void)documento.size();
  };
}
