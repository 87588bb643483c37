#include "RealceR.h"

#include <QColor>
#include <QFont>
#include <QStringView>

namespace {
// Block states: inside a string opened on an earlier line, by its quote.
constexpr int ForaDeCadeia = 0;
constexpr int EmAspasDuplas = 1;
constexpr int EmAspasSimples = 2;
constexpr int EmCrase = 3;  // a `name` may hold anything, line breaks too

bool ComecaNome(QChar c) { return c.isLetter() || c == u'.' || c == u'_'; }
bool ParteDeNome(QChar c) { return c.isLetterOrNumber() || c == u'.' || c == u'_'; }

bool EhPalavraChave(QStringView palavra) {
  static const QStringView palavras[] = {
      u"if",   u"else", u"repeat", u"while", u"function", u"for",  u"in",          u"next",
      u"break", u"TRUE", u"FALSE", u"NULL",  u"Inf",      u"NaN",  u"NA",          u"NA_integer_",
      u"NA_real_", u"NA_character_", u"NA_complex_"};
  for (QStringView p : palavras)
    if (p == palavra) return true;
  return false;
}

// The end of a string that starts at `i` (just after its opening quote), past the closing quote,
// or -1 when the line ends inside it. Backslash escapes the next character (not in `names`).
qsizetype FimDaCadeia(const QString& texto, qsizetype i, QChar aspa) {
  while (i < texto.size()) {
    const QChar c = texto[i];
    if (c == u'\\' && aspa != u'`') {
      i += 2;
      continue;
    }
    if (c == aspa) return i + 1;
    ++i;
  }
  return -1;
}
}  // namespace

TRealceR::TRealceR(QTextDocument* documento) : QSyntaxHighlighter(documento) {
  comentario_.setForeground(QColor(0x80, 0x80, 0x00));
  comentario_.setFontItalic(true);
  numero_.setForeground(QColor(0x00, 0x00, 0x80));
  cadeia_.setForeground(QColor(0xff, 0x00, 0x00));
  operador_.setForeground(QColor(0x00, 0x00, 0xff));
  palavraChave_.setFontWeight(QFont::Bold);
}

QTextCharFormat TRealceR::Formato(TClasse classe) const {
  switch (classe) {
    case TClasse::Comentario: return comentario_;
    case TClasse::Numero: return numero_;
    case TClasse::Cadeia: return cadeia_;
    case TClasse::Operador: return operador_;
    case TClasse::PalavraChave: return palavraChave_;
    case TClasse::Texto: break;
  }
  return {};
}

void TRealceR::highlightBlock(const QString& texto) {
  const qsizetype n = texto.size();
  qsizetype i = 0;
  setCurrentBlockState(ForaDeCadeia);
  const int anterior = previousBlockState();
  if (anterior == EmAspasDuplas || anterior == EmAspasSimples || anterior == EmCrase) {
    const QChar aspa = anterior == EmAspasDuplas ? u'"' : anterior == EmAspasSimples ? u'\'' : u'`';
    const qsizetype fim = FimDaCadeia(texto, 0, aspa);
    if (fim < 0) {
      if (aspa != u'`') setFormat(0, static_cast<int>(n), cadeia_);
      setCurrentBlockState(anterior);
      return;
    }
    if (aspa != u'`') setFormat(0, static_cast<int>(fim), cadeia_);
    i = fim;
  }

  while (i < n) {
    const QChar c = texto[i];
    if (c == u'#') {
      setFormat(static_cast<int>(i), static_cast<int>(n - i), comentario_);
      return;
    }
    if (c == u'"' || c == u'\'' || c == u'`') {
      const qsizetype fim = FimDaCadeia(texto, i + 1, c);
      const qsizetype ate = fim < 0 ? n : fim;
      if (c != u'`') setFormat(static_cast<int>(i), static_cast<int>(ate - i), cadeia_);
      if (fim < 0) {
        setCurrentBlockState(c == u'"' ? EmAspasDuplas : c == u'\'' ? EmAspasSimples : EmCrase);
        return;
      }
      i = fim;
      continue;
    }
    // A number: digits, or a point followed by a digit (".5"); hex, exponents and the L and i
    // suffixes belong to it.
    if (c.isDigit() || (c == u'.' && i + 1 < n && texto[i + 1].isDigit())) {
      qsizetype j = i;
      if (c == u'0' && j + 1 < n && (texto[j + 1] == u'x' || texto[j + 1] == u'X')) {
        j += 2;
        while (j < n && (texto[j].isDigit() || QStringView(u"abcdefABCDEF").contains(texto[j]))) ++j;
      } else {
        while (j < n && (texto[j].isDigit() || texto[j] == u'.')) ++j;
        if (j < n && (texto[j] == u'e' || texto[j] == u'E')) {
          qsizetype k = j + 1;
          if (k < n && (texto[k] == u'+' || texto[k] == u'-')) ++k;
          if (k < n && texto[k].isDigit()) {
            j = k;
            while (j < n && texto[j].isDigit()) ++j;
          }
        }
      }
      if (j < n && (texto[j] == u'L' || texto[j] == u'i')) ++j;
      setFormat(static_cast<int>(i), static_cast<int>(j - i), numero_);
      i = j;
      continue;
    }
    if (ComecaNome(c)) {
      qsizetype j = i + 1;
      while (j < n && ParteDeNome(texto[j])) ++j;
      if (EhPalavraChave(QStringView(texto).mid(i, j - i))) setFormat(static_cast<int>(i), static_cast<int>(j - i), palavraChave_);
      i = j;
      continue;
    }
    if (c == u'%') {
      // %in%, %>%, %%: up to the next % on the line.
      const qsizetype fim = texto.indexOf(u'%', i + 1);
      const qsizetype ate = fim < 0 ? i + 1 : fim + 1;
      setFormat(static_cast<int>(i), static_cast<int>(ate - i), operador_);
      i = ate;
      continue;
    }
    if (QStringView(u"+-*/^<>=!&|~?:$@[](){},;").contains(c)) {
      setFormat(static_cast<int>(i), 1, operador_);
      ++i;
      continue;
    }
    ++i;
  }
}
