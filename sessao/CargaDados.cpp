/*
 * Turns a chosen file into R source text: the code builds strings and leaves opening the file and
 * running R to its callers. An extension table gives the format. For text files, DetectarTexto
 * guesses encoding, separator, decimal mark and header from the first bytes, and DividirRegistros
 * splits those bytes for the preview. CodigoCarregar then writes the confirmed settings into a
 * read.table call, or picks the reader of another format. Detection and preview both split through
 * Registros, so they agree on what a record is, and its quoting and missing-value rules have to
 * stay in step with the read.table arguments.
 */
#include "CargaDados.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>

#include "DadosAtivos.h"
#include "RCom.h"
#include "Texto.h"
#include "Utf8.h"

namespace {

struct TExtensao {
  const char* extensao;
  TFormatoDados formato;
};
// Both the recognition of a file and the dialog's filter walk this table, so a new row reaches the
// two at once. A new format also needs a case in CodigoCarregar and, if it depends on a package,
// in LeitorDe.
constexpr TExtensao Extensoes[] = {
    {".csv", TFormatoDados::Texto},      {".tsv", TFormatoDados::Texto},   {".txt", TFormatoDados::Texto},
    {".tab", TFormatoDados::Texto},      {".rds", TFormatoDados::Rds},     {".rdata", TFormatoDados::RData},
    {".rda", TFormatoDados::RData},      {".xlsx", TFormatoDados::Excel},  {".xls", TFormatoDados::Excel},
    {".ods", TFormatoDados::Ods},        {".sav", TFormatoDados::Spss},    {".zsav", TFormatoDados::Spss},
    {".por", TFormatoDados::Spss},       {".dta", TFormatoDados::Stata},   {".sas7bdat", TFormatoDados::Sas},
    {".xpt", TFormatoDados::Sas},
};

// LiteralR gives the inside of an R string; the surrounding quotes are added here.
std::string Literal(const std::string& s) { return "\"" + LiteralR(s) + "\""; }

std::string Latin1ParaUtf8(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (const char c : s) {
    // Through unsigned char, because a plain char may be signed: 0xE9 would then be negative, pass
    // the < 0x80 test and be copied unconverted.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      r.push_back(c);
    } else {
      // A Latin-1 byte is its own code point, so two UTF-8 bytes are enough: 0xE9 gives 0xC0 | 3 =
      // 0xC3, then 0x80 | 0x29 = 0xA9.
      r.push_back(static_cast<char>(0xC0 | (b >> 6)));
      r.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return r;
}

// UTF-8 up to a character cut by the end of the sample.
bool PareceUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = SequenciaUtf8(s, i);
    if (n > 0) {
      i += n;
      continue;
    }
    const auto b = static_cast<unsigned char>(s[i]);
    // The length the lead byte announces, 0 for a byte that cannot lead. A bad sequence is
    // forgiven when fewer bytes than that remain: 0xE2 as the second-last byte wants 3 and has 2,
    // so the text still passes as UTF-8.
    const size_t esperado = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    return esperado > 0 && s.size() - i < esperado;
  }
  return true;
}

// Records split as read.table splits them with quote = "\"": a quoted field may hold the
// separator, a line break and "" for a quote.
std::vector<std::vector<std::string>> Registros(std::string_view s, char separador, size_t maximo, bool completa) {
  std::vector<std::vector<std::string>> r;
  std::vector<std::string> registro;
  std::string campo;
  // temAlgo is true once a byte has been read since the last closed record, so a file that ends in
  // a line break does not gain an extra record.
  bool aspas = false, temAlgo = false;
  size_t i = 0;
  auto fecharRegistro = [&] {
    // Lines are cut at '\n', so a CRLF file leaves the '\r' at the end of the last field.
    if (!campo.empty() && campo.back() == '\r') campo.pop_back();
    registro.push_back(std::move(campo));
    campo.clear();
    // A record that is one empty field is a blank line: it is dropped and does not count towards
    // maximo.
    if (registro.size() > 1 || !registro[0].empty()) r.push_back(std::move(registro));
    registro.clear();
    temAlgo = false;
  };
  for (; i < s.size() && r.size() < maximo; ++i) {
    const char c = s[i];
    temAlgo = true;
    if (aspas) {
      // Looks ahead before closing, so "a""b" gives a"b; the second quote of the pair is skipped
      // by the extra ++i.
      if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') {
        campo.push_back('"');
        ++i;
      } else if (c == '"') {
        aspas = false;
      } else {
        campo.push_back(c);
      }
    } else if (c == '"') {
      aspas = true;
    } else if (c == separador) {
      registro.push_back(std::move(campo));
      campo.clear();
    } else if (c == '\n') {
      fecharRegistro();
    } else {
      campo.push_back(c);
    }
  }
  // The last record counts only when the sample is the whole file.
  if (temAlgo && completa && r.size() < maximo) fecharRegistro();
  return r;
}

bool Digito(char c) { return c >= '0' && c <= '9'; }

// A number as read.table reads one with decimal mark `decimal`.
bool Numero(std::string_view t, char decimal) {
  t = Aparar(t);
  if (t.empty()) return false;
  size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  size_t digitos = 0;
  bool marca = false, expoente = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (Digito(c)) {
      ++digitos;
    } else if (c == decimal && !marca && !expoente) {
      marca = true;
    } else if ((c == 'e' || c == 'E') && digitos > 0 && !expoente) {
      expoente = true;
      if (i + 1 < t.size() && (t[i + 1] == '+' || t[i + 1] == '-')) ++i;
      // Something must follow the exponent letter and its sign: "1e" and "1e+" are not numbers.
      if (i + 1 >= t.size()) return false;
    } else {
      return false;
    }
  }
  // Refuses a lone sign or mark, while ".5" and "5." pass.
  return digitos > 0;
}

// The same two values CodigoCarregar passes as na.strings; a change in one needs the other.
bool Ausente(std::string_view t) {
  t = Aparar(t);
  return t.empty() || t == "NA";
}

// A decimal number written with this mark and no other: "3,5" for ',', "3.5" for '.'.
bool UsaMarca(std::string_view t, char marca) {
  // The mark needs something before it and a digit after it. "1.234,5" counts for neither mark,
  // because Numero stops at the other one.
  t = Aparar(t);
  const size_t p = t.find(marca);
  return p != std::string_view::npos && p > 0 && p + 1 < t.size() && Numero(t, marca) && Digito(t[p + 1]);
}

}  // namespace

TFormatoDados FormatoDoArquivo(const std::string& caminho) {
  for (const auto& e : Extensoes)
    if (TemExtensao(caminho, e.extensao)) return e.formato;
  return TFormatoDados::Desconhecido;
}

std::string FiltroArquivosDados() {
  std::string r;
  for (const auto& e : Extensoes) {
    if (!r.empty()) r += ' ';
    r += std::string("*") + e.extensao;
  }
  return r;
}

TLeitorDados LeitorDe(TFormatoDados formato) {
  switch (formato) {
    case TFormatoDados::Excel: return {"readxl", "r-cran-readxl"};
    case TFormatoDados::Ods: return {"readODS", ""};
    case TFormatoDados::Spss:
    case TFormatoDados::Stata:
    case TFormatoDados::Sas: return {"haven", "r-cran-haven"};
    // Text, RDS and RData are read by R itself, so both names stay empty.
    default: return {};
  }
}

TOpcoesTexto DetectarTexto(std::string_view inicio, std::string_view extensao) {
  TOpcoesTexto o;
  // Measured before the byte order mark is removed, since losing its 3 bytes would make a full
  // sample look like a whole file.
  const bool completa = inicio.size() < BytesDeteccao;
  if (inicio.starts_with("\xEF\xBB\xBF")) {
    inicio.remove_prefix(3);
    o.codificacao = TOpcoesTexto::TCodificacao::Utf8ComBom;
  } else if (!PareceUtf8(inicio)) {
    o.codificacao = TOpcoesTexto::TCodificacao::Latin1;
  }

  // The separator that splits most records into the same number of fields; among those that
  // do, tab, then ';' (chosen precisely because ',' marks decimals), then '|', then ','.
  const char candidatos[] = {'\t', ';', '|', ','};
  char melhor = 0, maisFrequente = 0;
  size_t campoMaisFrequente = 1;
  std::vector<std::vector<std::string>> registros;
  for (const char sep : candidatos) {
    auto rs = Registros(inicio, sep, 40, completa);
    if (rs.empty()) continue;
    std::map<size_t, size_t> contagem;
    for (const auto& r : rs) ++contagem[r.size()];
    // The most common field count. The map is ordered and max_element keeps the first maximum, so
    // a tie goes to the smaller count.
    const auto moda = std::max_element(contagem.begin(), contagem.end(), [](auto& a, auto& b) { return a.second < b.second; });
    if (moda->first <= 1) continue;
    // At least four fifths of the records must agree, in whole numbers: 32 of 40 will do, 31 will
    // not. The first candidate to reach this wins, even if a later one splits into more fields.
    if (moda->second * 5 >= rs.size() * 4 && !melhor) {
      melhor = sep;
      registros = std::move(rs);
    } else if (moda->first > campoMaisFrequente) {
      // The fallback for uneven files: among candidates below four fifths, the one whose usual
      // record has the most fields; a tie keeps the earlier one.
      campoMaisFrequente = moda->first;
      maisFrequente = sep;
    }
  }
  if (!melhor) melhor = maisFrequente;
  // Reached when no candidate splits the usual record, as in a one-column file; this is the one
  // place where the extension counts.
  if (!melhor) melhor = IguaisSemCaixaAscii(extensao, ".tsv") || IguaisSemCaixaAscii(extensao, ".tab") ? '\t' : ',';
  o.separador = melhor;
  // Records were kept just for a candidate that passed the four-fifths test; a fallback separator
  // has to split the sample again.
  if (registros.empty()) registros = Registros(inicio, melhor, 40, completa);

  // A ',' inside fields means decimals only when ',' is not the separator.
  if (melhor != ',') {
    size_t virgulas = 0, pontos = 0;
    // Skips the first record, which may be a header. With "a;b", "1,5;2" and "3,25;4" the counts
    // are 2 commas and 0 points, so the decimal mark becomes ','; a tie keeps '.'.
    for (size_t i = 1; i < registros.size(); ++i)
      for (const auto& f : registros[i]) {
        virgulas += UsaMarca(f, ',');
        pontos += UsaMarca(f, '.');
      }
    if (virgulas > pontos) o.decimal = ',';
  }

  // A header is a first record with a word where the other records hold numbers.
  if (registros.size() >= 2) {
    bool colunaNumerica = false, palavraSobreNumeros = false;
    for (size_t j = 0; j < registros[0].size(); ++j) {
      bool numerica = true, algum = false;
      for (size_t i = 1; i < registros.size() && numerica; ++i) {
        // Short records and missing values say nothing about the column's kind.
        if (j >= registros[i].size() || Ausente(registros[i][j])) continue;
        numerica = Numero(registros[i][j], o.decimal);
        algum = true;
      }
      // A column with no values at all is no evidence either way.
      if (!numerica || !algum) continue;
      colunaNumerica = true;
      if (!Ausente(registros[0][j]) && !Numero(registros[0][j], o.decimal)) palavraSobreNumeros = true;
    }
    // "id;x" over "1;2" is a header, "1;2" over "3;4" is not. With no numeric column there is
    // nothing to compare, and a header is assumed. This needs o.decimal settled first, since
    // Numero depends on it.
    o.cabecalho = !colunaNumerica || palavraSobreNumeros;
  }
  return o;
}

std::vector<std::vector<std::string>> DividirRegistros(std::string_view inicio, const TOpcoesTexto& opcoes, size_t linhas) {
  std::string texto;
  // Dropped whatever the options say, or the mark would show up inside the first field.
  if (inicio.starts_with("\xEF\xBB\xBF")) inicio.remove_prefix(3);
  if (opcoes.codificacao == TOpcoesTexto::TCodificacao::Latin1) {
    texto = Latin1ParaUtf8(inicio);
  } else {
    // Bytes that are not UTF-8 are shown as U+FFFD, as a reader would see them.
    for (size_t i = 0; i < inicio.size();) {
      const size_t n = SequenciaUtf8(inicio, i);
      if (n == 0) {
        texto += "\xEF\xBF\xBD";
        // Moves on by one byte, so decoding resumes at the next valid sequence.
        ++i;
      } else {
        texto.append(inicio.substr(i, n));
        i += n;
      }
    }
  }
  return Registros(texto, opcoes.separador, linhas, inicio.size() < BytesDeteccao);
}

std::string CodigoCarregar(const TPedidoCarga& p) {
  // The name is pasted between backquotes without escaping, so it must be one NomeRValido leaves
  // unchanged; such a name cannot hold a backquote or a line break.
  if (p.nome.empty() || NomeRValido(p.nome) != p.nome) throw std::invalid_argument("nome inválido para o R: " + p.nome);
  const std::string arquivo = Literal(p.caminho);
  std::string leitura;
  switch (p.formato) {
    case TFormatoDados::Texto: {
      const TOpcoesTexto& t = p.texto;
      const std::string sep = t.separador == '\t' ? "\"\\t\"" : Literal(std::string(1, t.separador));
      // R's defaults would also take ' as a quote and # as the start of a comment, cutting up
      // fields the preview shows whole. The call is left open here: each encoding case below adds
      // its argument and the closing parenthesis.
      leitura = "utils::read.table(" + arquivo + ", header = " + (t.cabecalho ? "TRUE" : "FALSE") + ", sep = " + sep +
                ", dec = " + Literal(std::string(1, t.decimal)) +
                ", quote = \"\\\"\", comment.char = \"\", fill = TRUE, na.strings = c(\"NA\", \"\"), "
                "stringsAsFactors = TRUE";
      switch (t.codificacao) {
        case TOpcoesTexto::TCodificacao::Utf8: leitura += ", encoding = \"UTF-8\")"; break;
        case TOpcoesTexto::TCodificacao::Utf8ComBom: leitura += ", fileEncoding = \"UTF-8-BOM\")"; break;
        case TOpcoesTexto::TCodificacao::Latin1: leitura += ", fileEncoding = \"latin1\")"; break;
      }
      break;
    }
    case TFormatoDados::Rds: leitura = "as.data.frame(readRDS(" + arquivo + "))"; break;
    // Loading into a new environment keeps the file's objects from overwriting those of the
    // session. ls sorts, so "first" means first by name, and inherits = FALSE stops a name absent
    // from the file from matching an object elsewhere.
    case TFormatoDados::RData:
      // Without a chosen object, the file's first data frame.
      leitura = "local({ e <- new.env(); load(" + arquivo + ", envir = e); " +
                (p.objeto.empty() ? std::string("n <- ls(e, all.names = TRUE); n <- n[vapply(n, function(k) "
                                                "is.data.frame(get(k, envir = e)), NA)]; if (!length(n)) "
                                                "stop(\"o arquivo não contém nenhum data frame\", call. = FALSE); "
                                                "get(n[1], envir = e) })")
                                  : "as.data.frame(get(" + Literal(p.objeto) + ", envir = e, inherits = FALSE)) })");
      break;
    case TFormatoDados::Excel:
      // The reader returns a tibble, made a plain data frame here; without a sheet the argument is
      // left out and the reader takes its default.
      leitura = "as.data.frame(readxl::read_excel(" + arquivo +
                (p.planilha.empty() ? std::string() : ", sheet = " + Literal(p.planilha)) + "))";
      break;
    case TFormatoDados::Ods:
      leitura = "as.data.frame(readODS::read_ods(" + arquivo +
                (p.planilha.empty() ? std::string() : ", sheet = " + Literal(p.planilha)) + "))";
      break;
    case TFormatoDados::Spss:
    case TFormatoDados::Stata:
    case TFormatoDados::Sas: {
      // One format covers several file kinds, so the extension is consulted again. as_factor must
      // run inside zap_labels: the other way round, the labels would be gone before they could
      // become factor levels.
      const char* funcao = p.formato == TFormatoDados::Spss ? (TemExtensao(p.caminho, ".por") ? "read_por" : "read_sav")
                           : p.formato == TFormatoDados::Stata ? "read_dta"
                           : TemExtensao(p.caminho, ".xpt")    ? "read_xpt"
                                                               : "read_sas";
      // Labelled values become factors, as in the program that wrote them.
      leitura = std::string("as.data.frame(haven::zap_labels(haven::as_factor(haven::") + funcao + "(" + arquivo + "))))";
      break;
    }
    case TFormatoDados::Desconhecido: leitura = "stop(\"formato de arquivo desconhecido\", call. = FALSE)"; break;
  }
  // Backquoted: a valid name may hold letters the parser of another locale would refuse.
  return "`" + p.nome + "` <- " + leitura;
}

std::string CodigoPacoteInstalado(const std::string& pacoteR) {
  // system.file gives "" for a package that is not installed, so this answers without loading it.
  return "as.character(nzchar(system.file(package = " + Literal(pacoteR) + ")))";
}

std::string CodigoPlanilhas(const std::string& caminho, TFormatoDados formato) {
  // Uses whichever of the two function names the installed readODS has.
  if (formato == TFormatoDados::Ods)
    return "enc2utf8(local({ ns <- asNamespace('readODS'); f <- if (exists('ods_sheets', ns)) ns$ods_sheets else "
           "ns$list_ods_sheets; f(" + Literal(caminho) + ") }))";
  return "enc2utf8(readxl::excel_sheets(" + Literal(caminho) + "))";
}

std::string CodigoObjetosRData(const std::string& caminho) {
  // Filters as CodigoCarregar does when no object is chosen, so the first name listed is the one
  // it would load.
  return "local({ e <- new.env(); load(" + Literal(caminho) +
         ", envir = e); n <- ls(e, all.names = TRUE); enc2utf8(n[vapply(n, function(k) is.data.frame(get(k, envir = e)), NA)]) })";
}
