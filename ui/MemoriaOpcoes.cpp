#include "MemoriaOpcoes.h"

#include <QByteArray>
#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "Gravacao.h"
#include "TextoQt.h"

namespace {

constexpr std::uintmax_t TamanhoMaximo = 16u << 20;  // more than any user's values; a device is not read

const char* NomeTipo(TValorR::TTipo t) {
  switch (t) {
    case TValorR::TTipo::Nulo: return "nulo";
    case TValorR::TTipo::Logico: return "logico";
    case TValorR::TTipo::Inteiro: return "inteiro";
    case TValorR::TTipo::Numerico: return "numero";
    case TValorR::TTipo::Texto: return "texto";
  }
  return "";
}

std::optional<TValorR::TTipo> TipoDe(QStringView nome) {
  for (auto t : {TValorR::TTipo::Nulo, TValorR::TTipo::Logico, TValorR::TTipo::Inteiro, TValorR::TTipo::Numerico,
                 TValorR::TTipo::Texto})
    if (nome == QLatin1String(NomeTipo(t))) return t;
  return std::nullopt;
}

bool CabeEmXml(const std::string& t) {
  for (const char c : t) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t' && b != '\n') || b == 0x7f) return false;
  }
  return ParaQString(t).toUtf8().toStdString() == t;  // not UTF-8: kept as bytes
}

std::vector<std::string> Itens(const TValorR& v) {
  std::vector<std::string> r;
  char buf[64];
  switch (v.tipo) {
    case TValorR::TTipo::Nulo: break;
    case TValorR::TTipo::Logico:
    case TValorR::TTipo::Inteiro:
      for (int32_t i : v.inteiros) r.push_back(std::to_string(i));
      break;
    case TValorR::TTipo::Numerico:
      for (double x : v.numeros) r.emplace_back(buf, std::to_chars(buf, buf + sizeof buf, x).ptr);
      break;
    case TValorR::TTipo::Texto: r = v.textos; break;
  }
  return r;
}

bool Acrescentar(TValorR& v, const std::string& item) {
  switch (v.tipo) {
    case TValorR::TTipo::Nulo: return false;
    case TValorR::TTipo::Logico:
    case TValorR::TTipo::Inteiro: {
      int32_t i = 0;
      const auto [fim, erro] = std::from_chars(item.data(), item.data() + item.size(), i);
      if (erro != std::errc() || fim != item.data() + item.size()) return false;
      v.inteiros.push_back(i);
      return true;
    }
    case TValorR::TTipo::Numerico: {
      double x = 0;
      const auto [fim, erro] = std::from_chars(item.data(), item.data() + item.size(), x);
      if (erro != std::errc() || fim != item.data() + item.size() || !std::isfinite(x)) return false;
      v.numeros.push_back(x);
      return true;
    }
    case TValorR::TTipo::Texto: v.textos.push_back(item); return true;
  }
  return false;
}

}  // namespace

TMemoriaOpcoes::TMemoriaOpcoes(std::string arquivo, bool gravar) : arquivo_(std::move(arquivo)), gravar_(gravar) {
  std::error_code erro;
  const auto estado = std::filesystem::symlink_status(arquivo_, erro);
  if (erro || !std::filesystem::is_regular_file(estado) || std::filesystem::file_size(arquivo_, erro) > TamanhoMaximo)
    return;
  QFile f(ParaQString(arquivo_));
  if (!f.open(QIODevice::ReadOnly)) return;
  QXmlStreamReader x(&f);
  std::map<std::string, std::map<std::string, TValorR>> lidas;
  std::map<std::string, TValorR>* entrada = nullptr;
  TValorR* valor = nullptr;
  bool valido = true;
  while (!x.atEnd() && valido) {
    x.readNext();
    if (x.isStartElement()) {
      const auto nome = x.name();
      if (nome == QLatin1String("Entrada")) {
        entrada = &lidas[DeQString(x.attributes().value(QLatin1String("chave")).toString())];
      } else if (nome == QLatin1String("Valor") && entrada) {
        const auto tipo = TipoDe(x.attributes().value(QLatin1String("tipo")));
        if (!tipo) {
          valor = nullptr;
          continue;
        }
        valor = &(*entrada)[DeQString(x.attributes().value(QLatin1String("nome")).toString())];
        *valor = TValorR{};
        valor->tipo = *tipo;
      } else if (nome == QLatin1String("Item") && valor) {
        const bool base64 = x.attributes().value(QLatin1String("base64")) == QLatin1String("sim");
        const QString texto = x.readElementText();
        const std::string item = base64 ? QByteArray::fromBase64(texto.toLatin1()).toStdString() : DeQString(texto);
        valido = Acrescentar(*valor, item);
      }
    } else if (x.isEndElement() && x.name() == QLatin1String("Valor")) {
      valor = nullptr;
    }
  }
  if (x.hasError() || !valido) return;  // a file cut or altered remembers nothing
  entradas_ = std::move(lidas);
}

std::map<std::string, TValorR> TMemoriaOpcoes::Ler(const std::string& entrada) const {
  const auto e = entradas_.find(entrada);
  return e == entradas_.end() ? std::map<std::string, TValorR>{} : e->second;
}

void TMemoriaOpcoes::Guardar(const std::string& entrada, const TListaR& valores) {
  auto& e = entradas_[entrada];
  e.clear();
  for (const auto& item : valores) e[item.nome] = item.valor;
  if (!gravar_) return;

  QByteArray texto;
  QXmlStreamWriter x(&texto);
  x.setAutoFormatting(true);
  x.writeStartDocument();
  x.writeStartElement(QStringLiteral("Opcoes"));
  for (const auto& [chave, nomes] : entradas_) {
    x.writeStartElement(QStringLiteral("Entrada"));
    x.writeAttribute(QStringLiteral("chave"), ParaQString(chave));
    for (const auto& [nome, v] : nomes) {
      x.writeStartElement(QStringLiteral("Valor"));
      x.writeAttribute(QStringLiteral("nome"), ParaQString(nome));
      x.writeAttribute(QStringLiteral("tipo"), QLatin1String(NomeTipo(v.tipo)));
      for (const std::string& item : Itens(v)) {
        x.writeStartElement(QStringLiteral("Item"));
        if (CabeEmXml(item)) {
          x.writeCharacters(ParaQString(item));
        } else {
          x.writeAttribute(QStringLiteral("base64"), QStringLiteral("sim"));
          x.writeCharacters(QString::fromLatin1(QByteArray::fromStdString(item).toBase64()));
        }
        x.writeEndElement();
      }
      x.writeEndElement();
    }
    x.writeEndElement();
  }
  x.writeEndElement();
  x.writeEndDocument();
  try {
    GravarArquivo(arquivo_, std::string_view(texto.constData(), static_cast<size_t>(texto.size())));
  } catch (const std::exception& erro) {
    throw std::runtime_error("Não foi possível gravar as opções usadas em " + arquivo_ + ": " + erro.what());
  }
}
