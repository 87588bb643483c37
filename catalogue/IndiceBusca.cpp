#include "IndiceBusca.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStringMatcher>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "PastaExtracao.h"
#include "TextoQt.h"
#include "Utf8.h"
#include "uImpParse.h"

namespace {

char16_t DobrarSemTabela(char16_t c) {
  // Letters with a stroke have no decomposition, but a reader types them without it.
  switch (c) {
    case u'ø': case u'Ø': return u'o';
    case u'ł': case u'Ł': return u'l';
    case u'đ': case u'Đ': return u'd';
    case u'ı': return u'i';
    case u'\u00a0': return u' ';
    default: break;
  }
  char32_t base = c;
  for (int passo = 0; passo < 4; ++passo) {
    const QString d = QChar::decomposition(base);
    if (d.isEmpty()) break;
    const auto tag = QChar::decompositionTag(base);
    if (tag != QChar::Canonical && d.size() != 1) break;  // a ligature stays as it is
    if (QChar::isSurrogate(d.at(0).unicode())) break;
    base = d.at(0).unicode();
  }
  return static_cast<char16_t>(QChar::toLower(base) <= 0xFFFF ? QChar::toLower(base) : base);
}

// Each unit is looked up in Unicode's tables once per process: every page of documentation
// repeats the same few accented letters. 0 is "not yet" (no unit past ASCII folds to 0).
std::atomic<char16_t> Dobradas[0x10000];

char16_t DobrarUnidade(char16_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? static_cast<char16_t>(c + 32) : c;
  if (QChar::isSurrogate(c)) return c;
  char16_t d = Dobradas[c].load(std::memory_order_relaxed);
  if (d == 0) {
    d = DobrarSemTabela(c);
    Dobradas[c].store(d, std::memory_order_relaxed);
  }
  return d;
}

struct TEntidade {
  std::string_view nome;
  char16_t valor;
};
// HTML's Latin-1 entities and the punctuation documentation pages use.
constexpr TEntidade Entidades[] = {
    {"amp", u'&'}, {"lt", u'<'}, {"gt", u'>'}, {"quot", u'"'}, {"apos", u'\''}, {"nbsp", 0xa0},
    {"iexcl", 0xa1}, {"cent", 0xa2}, {"pound", 0xa3}, {"curren", 0xa4}, {"yen", 0xa5}, {"brvbar", 0xa6},
    {"sect", 0xa7}, {"uml", 0xa8}, {"copy", 0xa9}, {"ordf", 0xaa}, {"laquo", 0xab}, {"not", 0xac},
    {"shy", 0xad}, {"reg", 0xae}, {"macr", 0xaf}, {"deg", 0xb0}, {"plusmn", 0xb1}, {"sup2", 0xb2},
    {"sup3", 0xb3}, {"acute", 0xb4}, {"micro", 0xb5}, {"para", 0xb6}, {"middot", 0xb7}, {"cedil", 0xb8},
    {"sup1", 0xb9}, {"ordm", 0xba}, {"raquo", 0xbb}, {"frac14", 0xbc}, {"frac12", 0xbd}, {"frac34", 0xbe},
    {"iquest", 0xbf}, {"Agrave", 0xc0}, {"Aacute", 0xc1}, {"Acirc", 0xc2}, {"Atilde", 0xc3}, {"Auml", 0xc4},
    {"Aring", 0xc5}, {"AElig", 0xc6}, {"Ccedil", 0xc7}, {"Egrave", 0xc8}, {"Eacute", 0xc9}, {"Ecirc", 0xca},
    {"Euml", 0xcb}, {"Igrave", 0xcc}, {"Iacute", 0xcd}, {"Icirc", 0xce}, {"Iuml", 0xcf}, {"ETH", 0xd0},
    {"Ntilde", 0xd1}, {"Ograve", 0xd2}, {"Oacute", 0xd3}, {"Ocirc", 0xd4}, {"Otilde", 0xd5}, {"Ouml", 0xd6},
    {"times", 0xd7}, {"Oslash", 0xd8}, {"Ugrave", 0xd9}, {"Uacute", 0xda}, {"Ucirc", 0xdb}, {"Uuml", 0xdc},
    {"Yacute", 0xdd}, {"THORN", 0xde}, {"szlig", 0xdf}, {"agrave", 0xe0}, {"aacute", 0xe1}, {"acirc", 0xe2},
    {"atilde", 0xe3}, {"auml", 0xe4}, {"aring", 0xe5}, {"aelig", 0xe6}, {"ccedil", 0xe7}, {"egrave", 0xe8},
    {"eacute", 0xe9}, {"ecirc", 0xea}, {"euml", 0xeb}, {"igrave", 0xec}, {"iacute", 0xed}, {"icirc", 0xee},
    {"iuml", 0xef}, {"eth", 0xf0}, {"ntilde", 0xf1}, {"ograve", 0xf2}, {"oacute", 0xf3}, {"ocirc", 0xf4},
    {"otilde", 0xf5}, {"ouml", 0xf6}, {"divide", 0xf7}, {"oslash", 0xf8}, {"ugrave", 0xf9}, {"uacute", 0xfa},
    {"ucirc", 0xfb}, {"uuml", 0xfc}, {"yacute", 0xfd}, {"thorn", 0xfe}, {"yuml", 0xff}, {"OElig", 0x152},
    {"oelig", 0x153}, {"Scaron", 0x160}, {"scaron", 0x161}, {"Yuml", 0x178}, {"fnof", 0x192}, {"circ", 0x2c6},
    {"tilde", 0x2dc}, {"ndash", 0x2013}, {"mdash", 0x2014}, {"lsquo", 0x2018}, {"rsquo", 0x2019},
    {"sbquo", 0x201a}, {"ldquo", 0x201c}, {"rdquo", 0x201d}, {"bdquo", 0x201e}, {"bull", 0x2022},
    {"hellip", 0x2026}, {"prime", 0x2032}, {"euro", 0x20ac}, {"trade", 0x2122}, {"minus", 0x2212},
    {"le", 0x2264}, {"ge", 0x2265}, {"ne", 0x2260}, {"asymp", 0x2248}, {"infin", 0x221e}, {"sum", 0x2211},
    {"alpha", 0x3b1}, {"beta", 0x3b2}, {"gamma", 0x3b3}, {"delta", 0x3b4}, {"epsilon", 0x3b5}, {"lambda", 0x3bb},
    {"mu", 0x3bc}, {"pi", 0x3c0}, {"rho", 0x3c1}, {"sigma", 0x3c3}, {"tau", 0x3c4}, {"chi", 0x3c7},
    {"omega", 0x3c9}, {"Sigma", 0x3a3}, {"Delta", 0x394}, {"Omega", 0x3a9}, {"ensp", 0x2002}, {"emsp", 0x2003},
    {"thinsp", 0x2009},
};

// Windows-1252's 0x80..0x9F; the rest of the byte range is Latin-1.
constexpr char16_t Cp1252[32] = {0x20ac, 0xfffd, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
                                 0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0xfffd, 0x017d, 0xfffd,
                                 0xfffd, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
                                 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0xfffd, 0x017e, 0x0178};

QString Decodificar(std::string_view bytes) {
  if (Utf8Valido(bytes)) return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QString s;
  s.reserve(static_cast<qsizetype>(bytes.size()));
  for (unsigned char b : bytes) s.append(QChar(b >= 0x80 && b < 0xa0 ? Cp1252[b - 0x80] : char16_t{b}));
  return s;
}

bool IgualSemCaixa(QStringView a, std::string_view b) {
  const size_t n = b.size();
  if (static_cast<size_t>(a.size()) != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char16_t c = a[static_cast<qsizetype>(i)].unicode();
    if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c + 32);
    if (c != static_cast<unsigned char>(b[i])) return false;
  }
  return true;
}

// Tags that run inside a word: no space stands for them ("<b>Re</b>gressão" is one word).
bool EmLinha(QStringView nome) {
  static constexpr std::string_view nomes[] = {"a", "b", "i", "u", "s", "em", "strong", "span", "sub", "sup", "small",
                                               "big", "font", "mark", "abbr", "code", "tt", "var", "kbd", "samp", "q",
                                               "cite", "dfn", "ins", "del", "strike", "wbr", "bdi", "bdo", "time",
                                               "data", "label"};
  for (const std::string_view n : nomes)
    if (IgualSemCaixa(nome, n)) return true;
  return false;
}

bool Branco(QChar c) { return c.isSpace() || c.unicode() == 0xa0; }

// One entity at `i` (just after '&'): its character and the length consumed, or 0.
std::pair<char32_t, qsizetype> Entidade(const QString& s, qsizetype i) {
  const qsizetype fimMax = std::min(s.size(), i + 33);
  qsizetype fim = i;
  while (fim < fimMax && s.at(fim) != u';') ++fim;
  if (fim >= fimMax || fim == i) return {0, 0};
  const QStringView nome = QStringView(s).mid(i, fim - i);
  if (nome.front() == u'#') {
    bool ok = false;
    const bool hex = nome.size() > 1 && (nome[1] == u'x' || nome[1] == u'X');
    const uint v = nome.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
    if (!ok || v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return {0xFFFD, fim - i + 1};
    // Numeric references in 0x80..0x9F mean Windows-1252, as browsers read them.
    if (v >= 0x80 && v < 0xa0) return {Cp1252[v - 0x80], fim - i + 1};
    return {v, fim - i + 1};
  }
  for (const auto& e : Entidades)
    if (nome == QLatin1StringView(e.nome.data(), static_cast<qsizetype>(e.nome.size()))) return {e.valor, fim - i + 1};
  return {0, 0};
}

}  // namespace

QString DobrarTexto(const QString& texto) {
  QString saida(texto.size(), Qt::Uninitialized);
  const auto* de = reinterpret_cast<const char16_t*>(texto.utf16());
  auto* para = reinterpret_cast<char16_t*>(saida.data());
  const qsizetype n = texto.size();
  qsizetype i = 0;
  // Four units at a time while they are ASCII (most of any page): bit 7 of each 16-bit lane
  // of x + 0x3F says c >= 'A', of x + 0x25 says c > 'Z'; a capital gets 0x20 added.
  for (; i + 4 <= n; i += 4) {
    uint64_t x;
    std::memcpy(&x, de + i, 8);
    if (x & 0xFF80FF80FF80FF80ull) {
      for (qsizetype k = i; k < i + 4; ++k) para[k] = DobrarUnidade(de[k]);
      continue;
    }
    const uint64_t maiusculas = (x + 0x003F003F003F003Full) & ~(x + 0x0025002500250025ull) & 0x0080008000800080ull;
    x += maiusculas >> 2;
    std::memcpy(para + i, &x, 8);
  }
  for (; i < n; ++i) para[i] = DobrarUnidade(de[i]);
  return saida;
}

QString TextoDeHtml(std::string_view html) {
  const QString s = Decodificar(html);
  // Built in a plain buffer (no unit is ever more than what it came from, so it never grows),
  // copied once at the end: QString::append per unit is a call each.
  std::u16string saida;
  saida.reserve(static_cast<size_t>(s.size()));
  bool espaco = true;  // no leading blank
  auto emitir = [&](char32_t c) {
    if (c == 0xad) return;  // a soft hyphen joins the halves of a word
    if (c < 0x10000 && Branco(QChar(static_cast<char16_t>(c)))) {
      if (!espaco) saida.push_back(u' ');
      espaco = true;
      return;
    }
    if (c >= 0x10000) {
      saida.push_back(QChar::highSurrogate(c));
      saida.push_back(QChar::lowSurrogate(c));
    } else {
      saida.push_back(static_cast<char16_t>(c));
    }
    espaco = false;
  };
  const qsizetype n = s.size();
  for (qsizetype i = 0; i < n;) {
    const QChar c = s.at(i);
    if (c == u'<') {
      if (QStringView(s).mid(i, 4) == u"<!--") {
        const qsizetype fim = s.indexOf(u"-->", i + 4);
        i = fim < 0 ? n : fim + 3;
        continue;
      }
      qsizetype j = i + 1;
      const bool fecha = j < n && s.at(j) == u'/';
      if (fecha) ++j;
      const qsizetype inicioNome = j;
      while (j < n && (s.at(j).isLetterOrNumber() || s.at(j) == u'-')) ++j;
      const QStringView nome = QStringView(s).mid(inicioNome, j - inicioNome);
      if (nome.isEmpty() && !(j < n && (s.at(j) == u'!' || s.at(j) == u'?'))) {
        emitir(c.unicode());  // a '<' that opens no tag is text
        ++i;
        continue;
      }
      // The end of the tag, past quoted attribute values that may hold a '>'.
      QChar aspas;
      while (j < n) {
        const QChar d = s.at(j);
        if (!aspas.isNull()) {
          if (d == aspas) aspas = QChar();
        } else if (d == u'"' || d == u'\'') {
          aspas = d;
        } else if (d == u'>') {
          break;
        }
        ++j;
      }
      i = j < n ? j + 1 : n;
      if (!fecha && (IgualSemCaixa(nome, "script") || IgualSemCaixa(nome, "style"))) {
        // Their content is never shown: skip to the closing tag.
        const QString fim = QStringLiteral("</") + nome.toString();
        const qsizetype k = s.indexOf(fim, i, Qt::CaseInsensitive);
        if (k < 0) {
          i = n;
        } else {
          const qsizetype gt = s.indexOf(u'>', k);
          i = gt < 0 ? n : gt + 1;
        }
      }
      if (!EmLinha(nome)) emitir(u' ');
      continue;
    }
    if (c == u'&') {
      const auto [valor, tamanho] = Entidade(s, i + 1);
      if (tamanho > 0) {
        emitir(valor);
        i += 1 + tamanho;
        continue;
      }
    }
    if (c.isHighSurrogate() && i + 1 < n && s.at(i + 1).isLowSurrogate()) {
      emitir(QChar::surrogateToUcs4(c, s.at(i + 1)));
      i += 2;
      continue;
    }
    emitir(c.unicode());
    ++i;
  }
  if (!saida.empty() && saida.back() == u' ') saida.pop_back();
  return QString(reinterpret_cast<const QChar*>(saida.data()), static_cast<qsizetype>(saida.size()))
      .normalized(QString::NormalizationForm_C);
}

namespace {

// A package's documentation file, from inside its folder only: each component opened below the
// one before without following a link, and only a regular file read.
std::string LerDocumento(const std::string& pasta, const std::string& relativo, struct stat* lido) {
  if (lido) *lido = {};
  if (relativo.empty() || pasta.empty()) return {};
  TDescritor atual(::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (atual.get() < 0) return {};
  size_t inicio = 0;
  for (;;) {
    const size_t barra = relativo.find('/', inicio);
    const std::string parte = relativo.substr(inicio, barra == std::string::npos ? std::string::npos : barra - inicio);
    if (parte == "..") return {};
    if (barra == std::string::npos) {
      if (parte.empty() || parte == ".") return {};
      TDescritor arquivo(::openat(atual.get(), parte.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      struct stat st {};
      if (arquivo.get() < 0 || ::fstat(arquivo.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
      std::string dados(static_cast<size_t>(std::min<off_t>(st.st_size, TIndiceBusca::MaxArquivo)), '\0');
      size_t lidos = 0;
      while (lidos < dados.size()) {
        const ssize_t r = ::read(arquivo.get(), dados.data() + lidos, dados.size() - lidos);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        lidos += static_cast<size_t>(r);
      }
      dados.resize(lidos);
      if (lido) *lido = st;
      return dados;
    }
    if (!parte.empty() && parte != ".") {
      TDescritor proxima(::openat(atual.get(), parte.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (proxima.get() < 0) return {};
      atual = std::move(proxima);
    }
    inicio = barra + 1;
  }
}

}  // namespace

void TIndiceBusca::Limpar() {
  entradas_.clear();
  total_ = 0;
}

void TIndiceBusca::Adicionar(const TLink& link, const std::string& secao) {
  QString texto;
  if (total_ < MaxTotal) {
    if (link.EhDll) {
      const std::string_view doc(link.Documento);
      texto = TextoDeHtml(doc.substr(0, std::min(doc.size(), MaxArquivo)));
    } else {
      texto = TextoDoDocumento(link.Pasta, link.Documento);
    }
  }
  AdicionarTexto(link.Id, ParaQString(link.Nome), ParaQString(secao), texto);
}

QString TIndiceBusca::TextoDoDocumento(const std::string& pasta, const std::string& relativo, struct stat* lido) {
  return TextoDeHtml(LerDocumento(pasta, relativo, lido));
}

void TIndiceBusca::AdicionarTexto(int32_t id, const QString& nome, const QString& secao, const QString& texto) {
  Remover(id);
  TEntrada e;
  e.Id = id;
  e.Nome = nome.normalized(QString::NormalizationForm_C);
  e.Secao = secao;
  e.Texto = texto.left(std::min<qsizetype>(MaxTexto, std::max<qsizetype>(0, MaxTotal - total_)));
  // A cut must not leave half a surrogate pair.
  // Read through const: a non-const back() copies the text still shared with `texto`.
  if (!e.Texto.isEmpty() && std::as_const(e.Texto).back().isHighSurrogate()) e.Texto.chop(1);
  e.NomeDobrado = DobrarTexto(e.Nome);
  e.TextoDobrado = DobrarTexto(e.Texto);
  total_ += e.Texto.size();
  // Ids grow in load order, so appending keeps the catalogue's order; a replaced id goes back
  // to its place.
  const auto pos = std::lower_bound(entradas_.begin(), entradas_.end(), id,
                                    [](const TEntrada& a, int32_t b) { return a.Id < b; });
  entradas_.insert(pos, std::move(e));
}

void TIndiceBusca::Remover(int32_t id) {
  const auto pos = std::lower_bound(entradas_.begin(), entradas_.end(), id,
                                    [](const TEntrada& a, int32_t b) { return a.Id < b; });
  if (pos == entradas_.end() || pos->Id != id) return;
  total_ -= pos->Texto.size();
  entradas_.erase(pos);
}

const TIndiceBusca::TEntrada* TIndiceBusca::Entrada(int32_t id) const {
  const auto pos = std::lower_bound(entradas_.begin(), entradas_.end(), id,
                                    [](const TEntrada& a, int32_t b) { return a.Id < b; });
  return pos != entradas_.end() && pos->Id == id ? &*pos : nullptr;
}

QStringList TIndiceBusca::Palavras(const QString& consulta) {
  const QString dobrada = DobrarTexto(consulta.normalized(QString::NormalizationForm_C));
  QStringList palavras;
  qsizetype inicio = -1;
  for (qsizetype i = 0; i <= dobrada.size(); ++i) {
    const bool branco = i == dobrada.size() || Branco(dobrada.at(i));
    if (!branco && inicio < 0) inicio = i;
    if (branco && inicio >= 0) {
      const QString p = dobrada.mid(inicio, i - inicio);
      if (!palavras.contains(p)) palavras.append(p);
      inicio = -1;
    }
  }
  return palavras;
}

std::vector<TIndiceBusca::TResultado> TIndiceBusca::Procurar(const QString& consulta) const {
  const QStringList palavras = Palavras(consulta);
  std::vector<TResultado> resultados;
  if (palavras.isEmpty()) return resultados;
  std::vector<QStringMatcher> buscadores;
  for (const auto& p : palavras) buscadores.emplace_back(p, Qt::CaseSensitive);
  std::vector<TResultado> noTexto;
  for (const auto& e : entradas_) {
    bool todasNoNome = true, todas = true;
    for (const auto& b : buscadores) {
      if (b.indexIn(e.NomeDobrado) >= 0) continue;
      todasNoNome = false;
      if (b.indexIn(e.TextoDobrado) < 0) {
        todas = false;
        break;
      }
    }
    if (!todas) continue;
    (todasNoNome ? resultados : noTexto).push_back({e.Id, todasNoNome});
  }
  resultados.insert(resultados.end(), noTexto.begin(), noTexto.end());
  return resultados;
}

std::vector<std::pair<qsizetype, qsizetype>> TIndiceBusca::Ocorrencias(const QString& dobrado,
                                                                       const QStringList& palavras, qsizetype inicio,
                                                                       qsizetype fim) {
  std::vector<std::pair<qsizetype, qsizetype>> trechos;
  for (const auto& p : palavras) {
    if (p.isEmpty()) continue;
    for (qsizetype i = dobrado.indexOf(p, inicio); i >= 0 && i + p.size() <= fim; i = dobrado.indexOf(p, i + 1))
      trechos.emplace_back(i, i + p.size());
  }
  std::sort(trechos.begin(), trechos.end());
  std::vector<std::pair<qsizetype, qsizetype>> unidos;
  for (const auto& t : trechos) {
    if (!unidos.empty() && t.first <= unidos.back().second)
      unidos.back().second = std::max(unidos.back().second, t.second);
    else
      unidos.push_back(t);
  }
  return unidos;
}

namespace {
QString MarcarEntre(const QString& texto, const QString& dobrado, const QStringList& palavras, qsizetype inicio,
                    qsizetype fim) {
  QString html;
  qsizetype pos = inicio;
  for (const auto& [a, b] : TIndiceBusca::Ocorrencias(dobrado, palavras, inicio, fim)) {
    html += texto.mid(pos, a - pos).toHtmlEscaped();
    html += QStringLiteral("<b>") + texto.mid(a, b - a).toHtmlEscaped() + QStringLiteral("</b>");
    pos = b;
  }
  html += texto.mid(pos, fim - pos).toHtmlEscaped();
  return html;
}
}  // namespace

QString TIndiceBusca::Marcar(const QString& texto, const QString& dobrado, const QStringList& palavras) {
  return MarcarEntre(texto, dobrado, palavras, 0, texto.size());
}

std::pair<qsizetype, qsizetype> TIndiceBusca::IntervaloTrecho(const TEntrada& entrada, const QStringList& palavras,
                                                              int largura) {
  qsizetype primeira = -1;
  for (const auto& p : palavras) {
    const qsizetype i = entrada.TextoDobrado.indexOf(p);
    if (i >= 0 && (primeira < 0 || i < primeira)) primeira = i;
  }
  if (primeira < 0) return {-1, -1};
  const QString& t = entrada.Texto;
  qsizetype inicio = std::max<qsizetype>(0, primeira - largura / 3);
  qsizetype fim = std::min<qsizetype>(t.size(), inicio + largura);
  // Cut at blanks, so no word shows half.
  if (inicio > 0) {
    const qsizetype b = t.indexOf(u' ', inicio);
    if (b >= 0 && b < primeira) inicio = b + 1;
  }
  if (fim < t.size()) {
    const qsizetype b = t.lastIndexOf(u' ', fim);
    if (b > primeira) fim = b;
  }
  if (inicio > 0 && t.at(inicio).isLowSurrogate()) ++inicio;
  if (fim < t.size() && fim > 0 && t.at(fim - 1).isHighSurrogate()) --fim;
  return {inicio, fim};
}

QString TIndiceBusca::Trecho(const TEntrada& entrada, const QStringList& palavras, int largura) {
  const auto [inicio, fim] = IntervaloTrecho(entrada, palavras, largura);
  if (inicio < 0) return {};
  const QString& t = entrada.Texto;
  return (inicio > 0 ? QStringLiteral("…") : QString()) + MarcarEntre(t, entrada.TextoDobrado, palavras, inicio, fim) +
         (fim < t.size() ? QStringLiteral("…") : QString());
}
