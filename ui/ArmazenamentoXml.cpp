#include "ArmazenamentoXml.h"

#include <sys/stat.h>

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <optional>
#include <stdexcept>

#include "Gravacao.h"
#include "Mensagens.h"
#include "Texto.h"
#include "TextoQt.h"

namespace {
const QString Raiz = QStringLiteral("Configuration");

using TValoresLidos = std::vector<std::pair<std::string, std::string>>;
using TFormasLidas = std::vector<std::pair<std::string, TValoresLidos>>;

// The forms of a layout file, or nothing when the bytes are not one.
std::optional<TFormasLidas> Interpretar(const QByteArray& xml) {
  TFormasLidas lidas;
  QXmlStreamReader leitor(xml);
  if (!leitor.readNextStartElement() || leitor.name() != Raiz) return std::nullopt;
  while (leitor.readNextStartElement()) {
    TValoresLidos valores;
    const std::string forma = DeQString(leitor.name().toString());
    while (leitor.readNextStartElement()) {
      const std::string chave = DeQString(leitor.name().toString());
      // A value holding elements of its own is not one of ours: the whole file is suspect.
      const QString texto = leitor.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
      valores.emplace_back(chave, DeQString(texto));
    }
    lidas.emplace_back(forma, std::move(valores));
  }
  // Read to the end, so a file cut short or with trailing garbage counts as corrupt.
  while (!leitor.atEnd()) leitor.readNext();
  if (leitor.hasError()) return std::nullopt;
  return lidas;
}

// The bytes of a regular file of a layout's size (through a link too). Anything else there (a
// device such as /dev/zero, a pipe, a huge file) is no layout and is never read: it would hang
// or fill the memory.
std::optional<QByteArray> LerComum(const std::string& caminho) {
  constexpr off_t Maximo = 16 * 1024 * 1024;
  struct stat st;
  if (stat(caminho.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > Maximo) return std::nullopt;
  QFile arquivo(ParaQString(caminho));
  if (!arquivo.open(QIODevice::ReadOnly)) return std::nullopt;
  return arquivo.read(Maximo + 1);
}

// Whether what stands at `caminho` must be kept before the layout replaces it: anything but
// nothing, a folder (the write refuses it), an empty file or a layout (through a link too).
bool GuardarAntes(const std::string& caminho) {
  struct stat st;
  if (lstat(caminho.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (S_ISREG(st.st_mode) && st.st_size == 0) return false;
  const auto bytes = LerComum(caminho);
  return !bytes || !Interpretar(*bytes);
}

}  // namespace

TArmazenamentoXml::TArmazenamentoXml(std::string arquivo) : arquivo_(std::move(arquivo)) {}

void TArmazenamentoXml::Carregar() {
  formas_.clear();
  if (const auto bytes = LerComum(arquivo_))
    if (auto lidas = Interpretar(*bytes)) formas_ = std::move(*lidas);
}

QByteArray TArmazenamentoXml::Texto() const {
  QByteArray texto;
  QXmlStreamWriter escritor(&texto);
  escritor.setAutoFormatting(true);
  escritor.writeStartDocument();
  escritor.writeStartElement(Raiz);
  for (const auto& [forma, valores] : formas_) {
    escritor.writeStartElement(ParaQString(forma));
    for (const auto& [chave, valor] : valores) escritor.writeTextElement(ParaQString(chave), ParaQString(valor));
    escritor.writeEndElement();
  }
  escritor.writeEndElement();
  escritor.writeEndDocument();
  return texto;
}

void TArmazenamentoXml::Salvar() const {
  const QByteArray texto = Texto();
  const std::string falha = "Não foi possível gravar o layout das janelas em \"" + arquivo_ + "\": ";
  // A file of the user's at our name (notes, a link to them) is never lost to the layout.
  std::string reserva;
  if (GuardarAntes(arquivo_)) {
    try {
      reserva = GuardarAParte(arquivo_);
    } catch (const TErroGravarArquivo& e) {
      throw std::runtime_error(falha + "o arquivo que está lá não é um layout e não pôde ser guardado à parte (" +
                               e.what() + ")");
    }
  }
  const std::string guardado = "o arquivo que estava lá não era um layout e foi guardado como \"" + reserva + "\"";
  try {
    GravarArquivo(arquivo_, std::string_view(texto.constData(), static_cast<size_t>(texto.size())));
  } catch (const TErroGravarArquivo& e) {
    throw std::runtime_error(falha + e.what() + (reserva.empty() ? "" : "; " + guardado));
  }
  if (!reserva.empty())
    MostrarMensagem(TTipoMensagem::Informacao, "O layout das janelas foi gravado em \"" + arquivo_ + "\"; " + guardado + ".");
}

const TArmazenamentoXml::TValores* TArmazenamentoXml::Forma(const std::string& forma) const {
  for (const auto& [nome, valores] : formas_)
    if (nome == forma) return &valores;
  return nullptr;
}

std::optional<std::string> TArmazenamentoXml::Ler(const std::string& forma, const std::string& chave) const {
  if (const TValores* valores = Forma(forma))
    for (const auto& [nome, valor] : *valores)
      if (nome == chave) return valor;
  return std::nullopt;
}

std::optional<int> TArmazenamentoXml::LerInteiro(const std::string& forma, const std::string& chave) const {
  const auto texto = Ler(forma, chave);
  if (!texto) return std::nullopt;
  bool ok = false;
  const int valor = ParaQString(Aparar(*texto)).toInt(&ok);
  return ok ? std::optional<int>(valor) : std::nullopt;
}

std::optional<bool> TArmazenamentoXml::LerBooleano(const std::string& forma, const std::string& chave) const {
  const auto texto = Ler(forma, chave);
  if (!texto) return std::nullopt;
  const std::string palavra = MaiusculasAscii(Aparar(*texto));
  if (palavra == "TRUE" || palavra == "YES" || palavra == "Y") return true;
  if (palavra == "FALSE" || palavra == "NO" || palavra == "N") return false;
  return std::nullopt;
}

void TArmazenamentoXml::Escrever(const std::string& forma, const std::string& chave, const std::string& valor) {
  TValores* valores = nullptr;
  for (auto& [nome, existentes] : formas_)
    if (nome == forma) valores = &existentes;
  if (!valores) valores = &formas_.emplace_back(forma, TValores{}).second;
  for (auto& [nome, atual] : *valores)
    if (nome == chave) {
      atual = valor;
      return;
    }
  valores->emplace_back(chave, valor);
}

void TArmazenamentoXml::EscreverInteiro(const std::string& forma, const std::string& chave, int valor) {
  Escrever(forma, chave, std::to_string(valor));
}

void TArmazenamentoXml::EscreverBooleano(const std::string& forma, const std::string& chave, bool valor) {
  Escrever(forma, chave, valor ? "TRUE" : "FALSE");
}

namespace {
const char* const ChaveGeometria = "Geometry";

// A Geometry written beside the fields by this program, and fields rewritten later by one that
// knows only them (the file keeps values it does not use): the fields are then the newer word.
bool GeometriaConcordaComOsCampos(const QWidget& janela, std::optional<int> largura, std::optional<int> altura,
                                  std::optional<bool> maximizada) {
  if (maximizada && *maximizada != janela.isMaximized()) return false;
  if (!largura || !altura) return true;
  const QSize restaurado = janela.normalGeometry().size();
  if (restaurado == QSize(*largura, *altura)) return true;
  // restoreGeometry fits a window larger than its screen into it.
  const QScreen* tela = janela.screen();
  const QSize disponivel = tela ? tela->availableGeometry().size() : QSize();
  return (*largura > disponivel.width() || *altura > disponivel.height()) && restaurado.width() <= *largura &&
         restaurado.height() <= *altura;
}
}  // namespace

void GravarPosicao(TArmazenamentoXml& armazenamento, const std::string& forma, const QWidget& janela) {
  const bool maximizada = janela.isMaximized();
  // The frame's offset from the client area, to give a maximised window its restored frame
  // position as well.
  const QPoint moldura = janela.geometry().topLeft() - janela.pos();
  const QRect normal = maximizada ? janela.normalGeometry() : janela.geometry();
  armazenamento.EscreverInteiro(forma, "Left", normal.x() - moldura.x());
  armazenamento.EscreverInteiro(forma, "Top", normal.y() - moldura.y());
  armazenamento.EscreverInteiro(forma, "Width", normal.width());
  armazenamento.EscreverInteiro(forma, "Height", normal.height());
  armazenamento.EscreverBooleano(forma, "Maximized", maximizada);
  // The fields above cannot bring a maximised window back: its normal client area is not known
  // before the window is shown with its frame, and guessing it moved the window by the frame's
  // size at every start. Qt's own record keeps the frame and the normal geometry apart.
  if (janela.isWindow()) armazenamento.Escrever(forma, ChaveGeometria, janela.saveGeometry().toBase64().toStdString());
}

bool RestaurarPosicao(const TArmazenamentoXml& armazenamento, const std::string& forma, QWidget& janela) {
  const auto esquerda = armazenamento.LerInteiro(forma, "Left");
  const auto topo = armazenamento.LerInteiro(forma, "Top");
  const auto largura = armazenamento.LerInteiro(forma, "Width");
  const auto altura = armazenamento.LerInteiro(forma, "Height");
  const auto maximizada = armazenamento.LerBooleano(forma, "Maximized");

  if (const auto geometria = armazenamento.Ler(forma, ChaveGeometria); geometria && janela.isWindow()) {
    const auto bytes = QByteArray::fromBase64Encoding(QByteArray::fromStdString(*geometria),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    if (bytes && janela.restoreGeometry(*bytes) && GeometriaConcordaComOsCampos(janela, largura, altura, maximizada))
      return true;
    // What a refused record may have set is undone by the fields, or by the caller's default.
    janela.setWindowState(janela.windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
  }

  if (!esquerda || !topo || !largura || !altura) return false;
  if (*largura < 100 || *altura < 80 || *largura > 100000 || *altura > 100000) return false;

  // A layout saved on a screen that is gone would put the window out of reach.
  const QRect alvo(*esquerda, *topo, *largura, *altura);
  bool visivel = false;
  for (const QScreen* tela : QGuiApplication::screens()) {
    const QRect comum = tela->availableGeometry().intersected(alvo);
    if (comum.width() >= 50 && comum.height() >= 30) visivel = true;
  }
  if (!visivel) return false;

  janela.resize(*largura, *altura);
  janela.move(*esquerda, *topo);
  if (maximizada.value_or(false)) janela.setWindowState(janela.windowState() | Qt::WindowMaximized);
  return true;
}
