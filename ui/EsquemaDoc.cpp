#include "EsquemaDoc.h"

#include <QBuffer>
#include <QFile>
#include <QMimeDatabase>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "LinhasTexto.h"
#include "uImpParse.h"

namespace fs = std::filesystem;

TEsquemaDoc::TEsquemaDoc(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

TEsquemaDoc* TEsquemaDoc::Do(QWebEngineProfile* perfil) {
  if (auto* instalado = qobject_cast<TEsquemaDoc*>(
          const_cast<QWebEngineUrlSchemeHandler*>(perfil->urlSchemeHandler(Nome))))
    return instalado;
  auto* esquema = new TEsquemaDoc(perfil);
  perfil->installUrlSchemeHandler(Nome, esquema);
  return esquema;
}

QUrl TEsquemaDoc::Endereco(const std::string& pasta, const std::string& relativo) {
  std::string raiz = pasta;
  if (raiz.empty() || raiz.back() != '/') raiz += '/';
  auto achada = std::find(pastas_.begin(), pastas_.end(), raiz);
  if (achada == pastas_.end()) achada = pastas_.insert(pastas_.end(), raiz);

  QUrl url;
  url.setScheme(Nome);
  url.setHost("p" + QString::number(achada - pastas_.begin()));
  // Raw bytes, percent-encoded where needed ('#', '?', '%' and bytes above 127 included).
  url.setPath(QString::fromLatin1(QByteArray("/") +
                                  QByteArray::fromStdString(relativo).toPercentEncoding("/")),
              QUrl::TolerantMode);
  return url;
}

QUrl TEsquemaDoc::EnderecoDoPrograma(const std::string& relativo) {
  QUrl url;
  url.setScheme(Nome);
  url.setHost(QLatin1String(HostDoPrograma));
  url.setPath(QString::fromLatin1(QByteArray("/") + QByteArray::fromStdString(relativo).toPercentEncoding("/")),
              QUrl::TolerantMode);
  return url;
}

std::optional<std::string> TEsquemaDoc::Resolver(const std::string& raiz, const std::string& caminhoUrl) {
  if (caminhoUrl.find('\0') != std::string::npos) return std::nullopt;
  std::string relativo;
  for (size_t inicio = 0; inicio <= caminhoUrl.size();) {
    const size_t fim = std::min(caminhoUrl.find('/', inicio), caminhoUrl.size());
    const std::string_view parte = std::string_view(caminhoUrl).substr(inicio, fim - inicio);
    inicio = fim + 1;
    if (parte.empty() || parte == ".") continue;
    if (parte == "..") return std::nullopt;
    if (!relativo.empty()) relativo += '/';
    relativo += parte;
  }
  if (relativo.empty()) return std::nullopt;
  return raiz + relativo;
}

QByteArray TEsquemaDoc::TipoDoArquivo(const std::string& caminho) {
  const std::string nome = caminho.substr(caminho.rfind('/') + 1);
  const auto ponto = nome.rfind('.');
  const std::string extensao = ponto == std::string::npos ? "" : MaiusculasAscii(nome.substr(ponto));
  if (extensao == ".$$$" || extensao == ".HTM" || extensao == ".HTML") return "text/html";
  const QMimeType tipo =
      QMimeDatabase().mimeTypeForFile(QString::fromLocal8Bit(nome), QMimeDatabase::MatchExtension);
  return tipo.name().toLatin1();
}

void TEsquemaDoc::requestStarted(QWebEngineUrlRequestJob* pedido) {
  if (pedido->requestMethod() != "GET") return pedido->fail(QWebEngineUrlRequestJob::RequestDenied);
  const QUrl url = pedido->requestUrl();
  const QString host = url.host();
  if (host == QLatin1String(HostDoPrograma)) return ServirDoPrograma(pedido);
  bool ok = host.startsWith('p');
  const qsizetype indice = ok ? host.mid(1).toLongLong(&ok) : -1;
  if (!ok || indice < 0 || indice >= static_cast<qsizetype>(pastas_.size()))
    return pedido->fail(QWebEngineUrlRequestJob::UrlNotFound);
  const std::string& raiz = pastas_[static_cast<size_t>(indice)];

  const auto caminho = Resolver(raiz, QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1())
                                          .toStdString());
  if (!caminho) return pedido->fail(QWebEngineUrlRequestJob::RequestDenied);

  // A link left in the folder must not lead out of it either.
  std::error_code erro;
  const fs::path real = fs::canonical(*caminho, erro);
  const fs::path base = fs::canonical(raiz, erro);
  if (erro || !fs::is_regular_file(real, erro)) return pedido->fail(QWebEngineUrlRequestJob::UrlNotFound);
  const auto [fimBase, fimReal] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
  if (fimBase != base.end()) return pedido->fail(QWebEngineUrlRequestJob::RequestDenied);

  std::string dados;
  try {
    dados = LerBytes(*caminho);
  } catch (const std::exception&) {
    return pedido->fail(QWebEngineUrlRequestJob::UrlNotFound);
  }
  auto* corpo = new QBuffer(pedido);  // the job owns the body until the view has read it
  corpo->setData(QByteArray::fromStdString(dados));
  corpo->open(QIODevice::ReadOnly);
  pedido->reply(TipoDoArquivo(*caminho), corpo);
}

void TEsquemaDoc::ServirDoPrograma(QWebEngineUrlRequestJob* pedido) {
  const QUrl url = pedido->requestUrl();
  const auto recurso = Resolver(PastaDoPrograma, QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1())
                                                     .toStdString());
  if (!recurso) return pedido->fail(QWebEngineUrlRequestJob::RequestDenied);
  QFile arquivo(QString::fromStdString(*recurso));
  if (!arquivo.open(QIODevice::ReadOnly)) return pedido->fail(QWebEngineUrlRequestJob::UrlNotFound);
  auto* corpo = new QBuffer(pedido);
  corpo->setData(arquivo.readAll());
  corpo->open(QIODevice::ReadOnly);
  pedido->reply(TipoDoArquivo(*recurso), corpo);
}
