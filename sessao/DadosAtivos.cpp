/*
 * Keeps descriptions of the open data frames in step with R and signals when they change.
 * Atualizar sends the expression from CodigoDescrever through the caller's query and LerDescricao
 * parses the flat answer, so those two must change together. The active set is held by name and
 * looked up on use; pointers and references into the list last only until the list changes. State
 * is fully updated before a signal goes out, so a slot can read the object at once. NomeRValido
 * stands apart, as the rule for names that can be written into R code.
 */
#include "DadosAtivos.h"

#include <QString>
#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <utility>

#include "RCom.h"

namespace {

// Lives as long as the program, so Colunas can return a reference even when no set is active.
const std::vector<TColunaDados> SemColunas;

int64_t Inteiro(const std::optional<std::string>& v) {
  int64_t n = -1;
  if (!v) throw std::runtime_error("descrição dos dados sem número");
  const auto [fim, erro] = std::from_chars(v->data(), v->data() + v->size(), n);
  // The whole string must be digits that fit: "", "12x", "-1" and "1e+05" all raise, as NA did
  // above.
  if (erro != std::errc() || fim != v->data() + v->size() || n < 0)
    throw std::runtime_error("descrição dos dados com número inválido: " + *v);
  return n;
}

// The words are those CodigoDescrever writes. An unknown one becomes Outro instead of raising,
// unlike a bad number.
TColunaDados::TTipo TipoDe(const std::string& palavra) {
  using T = TColunaDados::TTipo;
  static const std::pair<const char*, T> tipos[] = {{"numero", T::Numero}, {"inteiro", T::Inteiro},
                                                    {"fator", T::Fator},   {"texto", T::Texto},
                                                    {"data", T::Data},     {"logico", T::Logico}};
  for (const auto& [p, t] : tipos)
    if (palavra == p) return t;
  return T::Outro;
}

}  // namespace

// Display words, some with accents ("lógico"), not the plain ones TipoDe reads ("logico").
std::string NomeTipo(TColunaDados::TTipo tipo) {
  switch (tipo) {
    case TColunaDados::TTipo::Numero: return "número";
    case TColunaDados::TTipo::Inteiro: return "inteiro";
    case TColunaDados::TTipo::Fator: return "fator";
    case TColunaDados::TTipo::Texto: return "texto";
    case TColunaDados::TTipo::Data: return "data";
    case TColunaDados::TTipo::Logico: return "lógico";
    case TColunaDados::TTipo::Outro: break;
  }
  return "outro";
}

TDadosAtivos::TDadosAtivos(QObject* parent) : QObject(parent) {}

const TConjuntoDados* TDadosAtivos::Procurar(const std::string& nome) const {
  for (const auto& c : conjuntos_)
    if (c.nome == nome) return &c;
  return nullptr;
}

const TConjuntoDados* TDadosAtivos::Ativo() const { return ativo_.empty() ? nullptr : Procurar(ativo_); }

int64_t TDadosAtivos::Linhas() const {
  const TConjuntoDados* a = Ativo();
  return a ? a->linhas : 0;
}

const std::vector<TColunaDados>& TDadosAtivos::Colunas() const {
  const TConjuntoDados* a = Ativo();
  return a ? a->colunas : SemColunas;
}

bool TDadosAtivos::DefinirAtivo(const std::string& nome) {
  if (!Procurar(nome)) return false;
  // Already active: success, but no signal.
  if (nome == ativo_) return true;
  ativo_ = nome;
  emit AtivoMudou();
  return true;
}

void TDadosAtivos::Registrar(TConjuntoDados conjunto) {
  auto it = std::find_if(conjuntos_.begin(), conjuntos_.end(), [&](const auto& c) { return c.nome == conjunto.nome; });
  // Copied before the move below, which may leave conjunto.nome empty.
  ativo_ = conjunto.nome;
  // A set of the same name is replaced in its old place, so it does not become the last opened,
  // which matters when Atualizar picks a successor.
  if (it != conjuntos_.end())
    *it = std::move(conjunto);
  else
    conjuntos_.push_back(std::move(conjunto));
  emit ConjuntosMudaram();
  emit AtivoMudou();
}

void TDadosAtivos::Limpar() {
  if (conjuntos_.empty() && ativo_.empty()) return;
  conjuntos_.clear();
  ativo_.clear();
  emit ConjuntosMudaram();
  emit AtivoMudou();
}

void TDadosAtivos::Atualizar(const TConsultaR& consulta) {
  bool mudou = false, ativoMudou = false;
  // Built aside: if the query or the parsing raises midway, the current list stays as it was and
  // no signal is sent.
  std::vector<TConjuntoDados> novos;
  for (auto& c : conjuntos_) {
    std::optional<TConjuntoDados> d = LerDescricao(c.nome, consulta(CodigoDescrever(c.nome)));
    if (!d) {
      mudou = true;
      ativoMudou = ativoMudou || c.nome == ativo_;
      continue;
    }
    // R does not know the source file, so it is carried over by hand.
    d->origem = c.origem;
    // Compares the descriptions, not the cells: size, and per column name, kind, levels and NA
    // count.
    const bool igual = d->linhas == c.linhas && d->colunas.size() == c.colunas.size() &&
                       std::equal(d->colunas.begin(), d->colunas.end(), c.colunas.begin(), [](const auto& a, const auto& b) {
                         return a.nome == b.nome && a.tipo == b.tipo && a.niveis == b.niveis && a.ausentes == b.ausentes;
                       });
    if (!igual) {
      mudou = true;
      ativoMudou = ativoMudou || c.nome == ativo_;
    }
    novos.push_back(std::move(*d));
  }
  if (!mudou) return;
  conjuntos_ = std::move(novos);
  // Runs after the list is replaced, or a removed set would still be found. With a, b and c open
  // and c active, removing c makes b active.
  if (!Procurar(ativo_)) ativo_ = conjuntos_.empty() ? std::string() : conjuntos_.back().nome;
  emit ConjuntosMudaram();
  // A change to another set leaves the active one alone and sends just the first signal.
  if (ativoMudou) emit AtivoMudou();
}

// A 3-row frame with a numeric x holding one NA and a factor g with levels a and b gives "3", "2",
// "x", "numero", "1", "0", "g", "fator", "0", "2", "a", "b". Counts are sent in plain digits
// because Inteiro refuses an exponent. get0 gives NULL for a missing name, which then fails the
// is.data.frame test like any other object.
std::string TDadosAtivos::CodigoDescrever(const std::string& nome) {
  // One flat character vector: rows, columns, then per column its name, kind, NA count, level
  // count and levels. Kinds are tested in this order because a Date is also numeric and a
  // factor also integer.
  return "local({ d <- get0(\"" + LiteralR(nome) +
         "\", envir = globalenv(), inherits = FALSE)\n"
         "if (!is.data.frame(d)) return(character(0))\n"
         "partes <- lapply(seq_along(d), function(i) { x <- d[[i]]\n"
         "  tipo <- if (is.factor(x)) 'fator' else if (inherits(x, c('Date', 'POSIXt'))) 'data' else\n"
         "    if (is.logical(x)) 'logico' else if (is.integer(x)) 'inteiro' else if (is.numeric(x)) 'numero' else\n"
         "    if (is.character(x)) 'texto' else 'outro'\n"
         "  niveis <- if (is.factor(x)) levels(x) else character(0)\n"
         "  nome <- names(d)[i]; if (is.na(nome)) nome <- ''\n"
         "  c(nome, tipo, format(sum(is.na(x)), scientific = FALSE), format(length(niveis)), niveis) })\n"
         "enc2utf8(c(format(nrow(d), scientific = FALSE), format(length(d)), unlist(partes))) })";
}

std::optional<TConjuntoDados> TDadosAtivos::LerDescricao(const std::string& nome,
                                                         const std::vector<std::optional<std::string>>& v) {
  if (v.empty()) return std::nullopt;
  if (v.size() < 2) throw std::runtime_error("descrição dos dados incompleta");
  TConjuntoDados c;
  c.nome = nome;
  c.linhas = Inteiro(v[0]);
  const int64_t n = Inteiro(v[1]);
  size_t i = 2;
  // Hands out the answer's values in order and raises at the end, so a column count that is too
  // large cannot run past the vector.
  auto proximo = [&]() -> const std::optional<std::string>& {
    if (i >= v.size()) throw std::runtime_error("descrição dos dados incompleta");
    return v[i++];
  };
  for (int64_t k = 0; k < n; ++k) {
    TColunaDados col;
    // These four reads consume values, so their order must be the one CodigoDescrever writes.
    col.nome = proximo().value_or("");
    col.tipo = TipoDe(proximo().value_or(""));
    col.ausentes = Inteiro(proximo());
    const int64_t niveis = Inteiro(proximo());
    // Checked before the levels are read, so an impossible count fails at once; i is at most
    // v.size(), so the subtraction cannot wrap.
    if (niveis > static_cast<int64_t>(v.size() - i)) throw std::runtime_error("descrição dos dados incompleta");
    for (int64_t j = 0; j < niveis; ++j) col.niveis.push_back(proximo().value_or("NA"));
    c.colunas.push_back(std::move(col));
  }
  // Values left over mean the counts and the content disagree. In the 12-value example, i goes
  // from 2 to 6 after x and to 12 after g.
  if (i != v.size()) throw std::runtime_error("descrição dos dados com sobras");
  return c;
}

std::string TDadosAtivos::CodigoPreparacao() const {
  if (ativo_.empty()) return "dados_ativos <- NULL; nome_dados_ativos <- NULL";
  const std::string literal = "\"" + LiteralR(ativo_) + "\"";
  // get raises an R error if the data frame has gone since the list was last updated.
  return "nome_dados_ativos <- " + literal + "; dados_ativos <- get(" + literal +
         ", envir = globalenv(), inherits = FALSE)";
}

std::string NomeRValido(const std::string& base) {
  static const char* const reservadas[] = {"if",   "else", "repeat", "while", "function", "for", "next", "break",
                                           "TRUE", "FALSE", "NULL", "Inf", "NaN", "NA", "NA_integer_",
                                           "NA_real_", "NA_character_", "NA_complex_", "in"};
  const QString entrada = QString::fromUtf8(base.data(), static_cast<qsizetype>(base.size())).trimmed();
  QString r;
  // Works on UTF-16 units, so a character outside the basic plane becomes two dots. "2024 vendas"
  // becomes "2024.vendas" here and "X2024.vendas" below.
  for (const QChar c : entrada) r += c.isLetterOrNumber() || c == '.' || c == '_' ? c : QChar('.');
  if (r.isEmpty()) return "dados";
  // A name starts with a letter, or a dot not followed by a digit.
  const bool bomInicio = r[0].isLetter() || (r[0] == '.' && !(r.size() > 1 && r[1].isDigit()));
  // Also covers a leading '_' and a name such as ".5a", which becomes "X.5a".
  if (!bomInicio) r.prepend('X');
  std::string nome = r.toStdString();
  // "if" becomes "if.". Running a result through this function again leaves it unchanged, which
  // CodigoCarregar relies on to check names.
  for (const char* p : reservadas)
    if (nome == p) return nome + ".";
  // "..." and "..1" are reserved too.
  if (nome == "..." || (nome.size() > 2 && nome.starts_with("..") &&
                        std::all_of(nome.begin() + 2, nome.end(), [](char c) { return c >= '0' && c <= '9'; })))
    return "X" + nome;
  return nome;
}
