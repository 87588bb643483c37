#include "OpcoesPacote.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <string_view>
#include <stdexcept>

#include "LeitorIni.h"
#include "Texto.h"

namespace {

constexpr size_t MaximoOpcoes = 200;  // a hostile index must not build a dialog of thousands
constexpr size_t MaximoErros = 20;

// Keys and fixed values are compared without case and without accents: whoever edits the
// index may write "padrão" or "padrao".
constexpr std::pair<std::string_view, char> Acentos[] = {
    {"á", 'a'}, {"à", 'a'}, {"â", 'a'}, {"ã", 'a'}, {"é", 'e'}, {"ê", 'e'}, {"í", 'i'}, {"ó", 'o'},
    {"ô", 'o'}, {"õ", 'o'}, {"ú", 'u'}, {"ç", 'c'}, {"Á", 'a'}, {"À", 'a'}, {"Â", 'a'}, {"Ã", 'a'},
    {"É", 'e'}, {"Ê", 'e'}, {"Í", 'i'}, {"Ó", 'o'}, {"Ô", 'o'}, {"Õ", 'o'}, {"Ú", 'u'}, {"Ç", 'c'}};

// Every accented letter above is 0xC3 and one byte of 0x80..0xBF in UTF-8: the letter each
// second byte stands for, 0 for none, so a key is folded in one pass.
struct TAcentosC3 {
  char letra[64] = {};
};
constexpr TAcentosC3 MontarAcentosC3() {
  TAcentosC3 t;
  for (const auto& [de, para] : Acentos) {
    if (de.size() != 2 || de[0] != '\xC3' || (static_cast<unsigned char>(de[1]) & 0xC0) != 0x80)
      throw "um acento fora de 0xC3 0x80..0xBF";
    t.letra[static_cast<unsigned char>(de[1]) - 0x80] = para;
  }
  return t;
}
constexpr TAcentosC3 AcentosC3 = MontarAcentosC3();

std::string Normal(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\xC3' && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
      if (const char letra = AcentosC3.letra[static_cast<unsigned char>(s[i + 1]) - 0x80]) {
        r.push_back(letra);
        ++i;
        continue;
      }
    }
    r.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return r;
}

bool NomeRValido(const std::string& n) {
  auto letra = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto digito = [](char c) { return c >= '0' && c <= '9'; };
  if (n.empty() || !(letra(n[0]) || n[0] == '.')) return false;
  if (n[0] == '.' && n.size() > 1 && digito(n[1])) return false;
  for (const char c : n)
    if (!(letra(c) || digito(c) || c == '.' || c == '_')) return false;
  static const char* const reservadas[] = {"if", "else", "repeat", "while", "function", "for", "next",
                                           "break", "TRUE", "FALSE", "NULL", "Inf", "NaN", "NA",
                                           "NA_integer_", "NA_real_", "NA_character_", "NA_complex_", "in"};
  for (const char* r : reservadas)
    if (n == r) return false;
  // "...", "..1": R's own.
  if (n.size() >= 2 && n[0] == '.' && n[1] == '.') {
    bool especial = n.size() == 3 && n[2] == '.';
    for (size_t i = 2; i < n.size() && !especial; ++i) especial = digito(n[i]) && i + 1 == n.size();
    if (especial) return false;
  }
  return true;
}

bool NomePacoteValido(const std::string& n) {
  auto letra = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto digito = [](char c) { return c >= '0' && c <= '9'; };
  if (n.size() < 2 || !letra(n.front()) || n.back() == '.') return false;
  for (const char c : n)
    if (!(letra(c) || digito(c) || c == '.')) return false;
  return true;
}

bool VersaoValida(const std::string& v) {
  if (v.empty() || v.front() < '0' || v.front() > '9' || v.back() < '0' || v.back() > '9') return false;
  for (size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (c == '.' || c == '-') {
      if (v[i - 1] == '.' || v[i - 1] == '-') return false;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

std::vector<std::string> Dividir(const std::string& texto, char separador) {
  std::vector<std::string> partes;
  size_t inicio = 0;
  for (;;) {
    const size_t fim = texto.find(separador, inicio);
    partes.emplace_back(Aparar(std::string_view(texto).substr(inicio, fim - inicio)));
    if (fim == std::string::npos) break;
    inicio = fim + 1;
  }
  return partes;
}

std::string Entre(const std::string& v) { return "\"" + v + "\""; }

std::string TextoNumero(double x) {
  char buf[64];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, x).ptr);
}

// One option section: its keys by normalized name, each used at most once.
class TSecaoOpcao {
 public:
  TSecaoOpcao(std::string cabecalho, std::vector<std::pair<std::string, std::string>> valores,
              std::vector<std::string>& erros)
      : cabecalho_(std::move(cabecalho)), erros_(erros) {
    for (auto& [chave, valor] : valores) {
      std::string n = Normal(chave);
      if (!chaves_.contains(n)) chaves_.emplace(std::move(n), TChave{chave, std::move(valor)});
    }
  }

  // The value of a key, marked as known.
  std::optional<std::string> Ler(const char* chave) {
    const auto k = chaves_.find(std::string_view(chave));
    if (k == chaves_.end()) return std::nullopt;
    k->second.conhecida = true;
    return k->second.valor;
  }
  bool Tem(const char* chave) const { return chaves_.contains(std::string_view(chave)); }
  // As written in the file, for the messages.
  std::string Escrita(const char* chave) const {
    const auto k = chaves_.find(std::string_view(chave));
    return k == chaves_.end() ? chave : k->second.escrita;
  }
  void Erro(const char* chave, const std::string& texto) {
    erros_.push_back("[" + cabecalho_ + "]" + (chave ? " " + Escrita(chave) : std::string()) + ": " + texto);
    ++erros;
  }
  // Keys nothing asked for: unknown, or of no use to this type.
  void Desconhecidas(const char* tipo) {
    for (auto& [n, k] : chaves_)
      if (!k.conhecida)
        erros_.push_back("[" + cabecalho_ + "] " + k.escrita + ": " +
                         (ChaveConhecida(n) ? std::string("não se aplica ao tipo ") + tipo : "chave desconhecida"));
  }
  std::optional<bool> SimNao(const char* chave) {
    const auto v = Ler(chave);
    if (!v) return std::nullopt;
    const std::string n = Normal(*v);
    if (n == "sim") return true;
    if (n == "nao") return false;
    Erro(chave, Entre(*v) + " não é sim nem não");
    return std::nullopt;
  }
  std::optional<double> Numero(const char* chave) {
    const auto v = Ler(chave);
    if (!v) return std::nullopt;
    const auto x = LerNumero(*v);
    if (!x) Erro(chave, Entre(*v) + " não é um número");
    return x;
  }

  int erros = 0;

 private:
  static bool ChaveConhecida(const std::string& n) {
    static const char* const todas[] = {"tipo", "rotulo", "ajuda", "caixa", "aba", "padrao", "colunas", "varias",
                                        "obrigatoria", "minimo", "maximo", "passo", "valores", "rotulos", "exibir",
                                        "filtro"};
    for (const char* c : todas)
      if (n == c) return true;
    return false;
  }
  struct TChave {
    std::string escrita, valor;
    bool conhecida = false;
  };
  std::string cabecalho_;
  std::map<std::string, TChave, std::less<>> chaves_;
  std::vector<std::string>& erros_;
};

const char* NomeTipo(TTipoOpcao t) {
  switch (t) {
    case TTipoOpcao::Coluna: return "coluna";
    case TTipoOpcao::Numero: return "número";
    case TTipoOpcao::Inteiro: return "inteiro";
    case TTipoOpcao::Escolha: return "escolha";
    case TTipoOpcao::SimNao: return "sim/não";
    case TTipoOpcao::Texto: return "texto";
    case TTipoOpcao::Arquivo: return "arquivo";
  }
  return "";
}

std::optional<TTipoOpcao> TipoDe(const std::string& v) {
  static const auto tipos = [] {
    std::vector<std::pair<std::string, TTipoOpcao>> t;
    for (TTipoOpcao tipo : {TTipoOpcao::Coluna, TTipoOpcao::Numero, TTipoOpcao::Inteiro, TTipoOpcao::Escolha,
                            TTipoOpcao::SimNao, TTipoOpcao::Texto, TTipoOpcao::Arquivo})
      t.emplace_back(Normal(NomeTipo(tipo)), tipo);
    return t;
  }();
  const std::string n = Normal(v);
  for (const auto& [nome, tipo] : tipos)
    if (n == nome) return tipo;
  return std::nullopt;
}

bool NoIntervalo(const TOpcao& o, double x) {
  return (!o.Minimo || x >= *o.Minimo) && (!o.Maximo || x <= *o.Maximo);
}

// The range of a number or integer and its default; false after an error.
void LerIntervalo(TSecaoOpcao& s, TOpcao& o) {
  const bool inteiro = o.Tipo == TTipoOpcao::Inteiro;
  auto limite = [&](const char* chave) -> std::optional<double> {
    auto x = s.Numero(chave);
    if (x && inteiro && (*x != std::floor(*x) || std::fabs(*x) > std::numeric_limits<int32_t>::max())) {
      s.Erro(chave, Entre(*s.Ler(chave)) + " não é um número inteiro");
      return std::nullopt;
    }
    return x;
  };
  o.Minimo = limite("minimo");
  o.Maximo = limite("maximo");
  o.Passo = limite("passo");
  const bool intervaloValido = !(o.Minimo && o.Maximo && *o.Maximo < *o.Minimo);
  if (!intervaloValido) s.Erro("maximo", TextoNumero(*o.Maximo) + " é menor que o mínimo " + TextoNumero(*o.Minimo));
  if (o.Passo && *o.Passo <= 0) s.Erro("passo", "o passo deve ser maior que zero");
  const auto texto = s.Ler("padrao");
  if (!texto) {
    s.Erro(nullptr, "falta a chave padrao (o valor inicial)");
    return;
  }
  const auto x = LerNumero(*texto);
  if (!x) return s.Erro("padrao", Entre(*texto) + " não é um número");
  if (inteiro && (*x != std::floor(*x) || std::fabs(*x) > std::numeric_limits<int32_t>::max()))
    return s.Erro("padrao", Entre(*texto) + " não é um número inteiro");
  if (intervaloValido && !NoIntervalo(o, *x)) return s.Erro("padrao", Entre(*texto) + " está fora do intervalo declarado");
  o.Padrao = inteiro ? TValorR::Inteiro(static_cast<int32_t>(*x)) : TValorR::Numero(*x);
}

void LerOpcao(TSecaoOpcao& s, TOpcao& o) {
  o.Rotulo = s.Ler("rotulo").value_or(o.Nome);
  o.Ajuda = s.Ler("ajuda").value_or("");
  o.Caixa = s.Ler("caixa").value_or("");
  o.Aba = s.Ler("aba").value_or("");
  const auto tipo = s.Ler("tipo");
  if (!tipo) {
    s.Erro(nullptr, "falta a chave tipo");
    return;
  }
  const auto t = TipoDe(*tipo);
  if (!t) {
    s.Erro("tipo", "tipo desconhecido " + Entre(*tipo) +
                       "; os tipos são coluna, número, inteiro, escolha, sim/não, texto e arquivo");
    return;
  }
  o.Tipo = *t;
  switch (o.Tipo) {
    case TTipoOpcao::Coluna: {
      if (const auto c = s.Ler("colunas")) {
        const std::string n = Normal(*c);
        if (n == "numerica") o.Colunas = TTipoColuna::Numerica;
        else if (n == "fator") o.Colunas = TTipoColuna::Fator;
        else if (n == "qualquer") o.Colunas = TTipoColuna::Qualquer;
        else s.Erro("colunas", Entre(*c) + " não é numérica, fator nem qualquer");
      }
      o.Varias = s.SimNao("varias").value_or(false);
      o.Obrigatoria = s.SimNao("obrigatoria").value_or(true);
      std::vector<std::string> padrao;
      if (const auto p = s.Ler("padrao"); p && !p->empty()) {
        padrao = Dividir(*p, '|');
        for (const auto& c : padrao)
          if (c.empty()) s.Erro("padrao", "um nome de coluna vazio em " + Entre(*p));
        if (!o.Varias && padrao.size() > 1) s.Erro("padrao", "mais de uma coluna numa opção de uma coluna só");
      }
      o.Padrao = o.Varias ? TValorR::Textos(padrao) : padrao.empty() ? TValorR::Nulo() : TValorR::Texto(padrao[0]);
      break;
    }
    case TTipoOpcao::Numero:
    case TTipoOpcao::Inteiro:
      LerIntervalo(s, o);
      break;
    case TTipoOpcao::Escolha: {
      const auto valores = s.Ler("valores");
      if (!valores || valores->empty()) {
        s.Erro(nullptr, "falta a chave valores (os valores possíveis, separados por |)");
        break;
      }
      o.Valores = Dividir(*valores, '|');
      for (size_t i = 0; i < o.Valores.size(); ++i) {
        if (o.Valores[i].empty()) s.Erro("valores", "um valor vazio em " + Entre(*valores));
        for (size_t j = 0; j < i; ++j)
          if (o.Valores[j] == o.Valores[i] && !o.Valores[i].empty())
            s.Erro("valores", "o valor " + Entre(o.Valores[i]) + " aparece duas vezes");
      }
      if (const auto rotulos = s.Ler("rotulos")) {
        o.Rotulos = Dividir(*rotulos, '|');
        if (o.Rotulos.size() != o.Valores.size())
          s.Erro("rotulos", std::to_string(o.Rotulos.size()) + " rótulos para " + std::to_string(o.Valores.size()) +
                                " valores");
      } else {
        o.Rotulos = o.Valores;
      }
      o.Botoes = o.Valores.size() <= 4;
      if (const auto e = s.Ler("exibir")) {
        const std::string n = Normal(*e);
        if (n == "botoes") o.Botoes = true;
        else if (n == "lista") o.Botoes = false;
        else s.Erro("exibir", Entre(*e) + " não é botões nem lista");
      }
      const std::string padrao = s.Ler("padrao").value_or(o.Valores.front());
      bool achou = false;
      for (const auto& v : o.Valores) achou = achou || v == padrao;
      if (!achou) s.Erro("padrao", Entre(padrao) + " não é um dos valores");
      o.Padrao = TValorR::Texto(padrao);
      break;
    }
    case TTipoOpcao::SimNao:
      o.Padrao = TValorR::Logico(s.SimNao("padrao").value_or(false));
      break;
    case TTipoOpcao::Texto:
    case TTipoOpcao::Arquivo: {
      const bool arquivo = o.Tipo == TTipoOpcao::Arquivo;
      o.Obrigatoria = s.SimNao("obrigatoria").value_or(arquivo);
      if (arquivo) o.Filtro = s.Ler("filtro").value_or("");
      const std::string padrao = s.Ler("padrao").value_or("");
      o.Padrao = arquivo && padrao.empty() ? TValorR::Nulo() : TValorR::Texto(padrao);
      break;
    }
  }
  s.Desconhecidas(NomeTipo(o.Tipo));
}

void LerRequisitos(const TLeitorIni& indice, TDeclaracao& d) {
  auto& erros = d.ErrosRequisitos;
  for (const auto& [chave, valor] : indice.Valores("requisitos")) {
    const std::string n = Normal(chave);
    const std::string onde = "[requisitos] " + chave + ": ";
    if (n == "r") {
      std::string v(Aparar(valor));
      if (v.starts_with(">=")) v = std::string(Aparar(std::string_view(v).substr(2)));
      if (!VersaoValida(v)) erros.push_back(onde + Entre(valor) + " não é uma versão do R (como 4.1.0)");
      else d.Requisitos.VersaoR = v;
    } else if (n == "pacotes") {
      for (const std::string& parte : Dividir(valor, ',')) {
        if (parte.empty()) continue;
        TRequisitoPacote p;
        const size_t corte = parte.find_first_of(" (>");
        p.Nome = parte.substr(0, corte);
        std::string resto(corte == std::string::npos ? "" : Aparar(std::string_view(parte).substr(corte)));
        bool ok = NomePacoteValido(p.Nome);
        if (ok && !resto.empty()) {
          const bool parenteses = resto.front() == '(';
          if (parenteses) {
            ok = resto.back() == ')';
            resto = std::string(Aparar(std::string_view(resto).substr(1, resto.size() - 2)));
          }
          ok = ok && resto.starts_with(">=");
          if (ok) p.Versao = std::string(Aparar(std::string_view(resto).substr(2)));
          ok = ok && VersaoValida(p.Versao);
        }
        if (!ok) {
          erros.push_back(onde + Entre(parte) + " não é um nome de pacote do R seguido, se preciso, de (>= versão)");
          continue;
        }
        bool repetido = false;
        for (const auto& q : d.Requisitos.Pacotes) repetido = repetido || q.Nome == p.Nome;
        if (repetido) erros.push_back(onde + "o pacote " + Entre(p.Nome) + " aparece duas vezes");
        else d.Requisitos.Pacotes.push_back(std::move(p));
      }
    } else {
      erros.push_back(onde + "chave desconhecida");
    }
  }
  if (!erros.empty()) d.Requisitos = TRequisitos{};
}

}  // namespace

std::optional<double> LerNumero(const std::string& texto) {
  std::string t(Aparar(texto));
  for (char& c : t)
    if (c == ',') c = '.';
  if (t.empty()) return std::nullopt;
  if (t.front() == '+') t.erase(0, 1);
  double x = 0;
  const auto [fim, erro] = std::from_chars(t.data(), t.data() + t.size(), x);
  if (erro != std::errc() || fim != t.data() + t.size() || !std::isfinite(x)) return std::nullopt;
  return x;
}

int CompararVersoes(const std::string& a, const std::string& b) {
  auto partes = [](const std::string& v) {
    std::vector<long long> p;
    long long atual = 0;
    bool tem = false;
    for (const char c : v) {
      if (c >= '0' && c <= '9') {
        atual = std::min(atual * 10 + (c - '0'), 1000000000000LL);
        tem = true;
      } else if (tem) {
        p.push_back(atual);
        atual = 0;
        tem = false;
      }
    }
    if (tem) p.push_back(atual);
    return p;
  };
  const auto pa = partes(a), pb = partes(b);
  if (pa < pb) return -1;
  return pa == pb ? 0 : 1;
}

TDeclaracao LerDeclaracao(const TLeitorIni& indice) {
  TDeclaracao d;
  std::map<std::string, int> vistos;
  for (const std::string& cabecalho : indice.Secoes()) {
    const std::string n = Normal(cabecalho);
    if (n == "requisitos") d.Declarou = true;
    if (n != "opcao" && !n.starts_with("opcao ")) continue;
    d.Declarou = true;
    const std::string nome(Aparar(std::string_view(cabecalho).substr(cabecalho.find_first_of(" \t") == std::string::npos
                                                                           ? cabecalho.size()
                                                                           : cabecalho.find_first_of(" \t"))));
    if (nome.empty()) {
      d.ErrosOpcoes.push_back("[" + cabecalho + "]: falta o nome da opção, como em [opcao nivel]");
      continue;
    }
    if (!NomeRValido(nome)) {
      d.ErrosOpcoes.push_back("[" + cabecalho + "]: " + Entre(nome) +
                              " não é um nome válido no R (letras sem acento, algarismos, . e _, começando por "
                              "letra ou ponto)");
      continue;
    }
    // R names are ASCII: folding its letters folds the whole name. The reader merges sections
    // of one name, so a second one could not be told apart anyway.
    if (const int vezes = ++vistos[MaiusculasAscii(nome)]; vezes != 1) {
      if (vezes == 2)
        d.ErrosOpcoes.push_back("[" + cabecalho + "]: a opção " + Entre(nome) +
                                " é declarada mais de uma vez (sem distinção de maiúsculas)");
      continue;
    }
    if (d.Opcoes.size() == MaximoOpcoes) {
      d.ErrosOpcoes.push_back("[" + cabecalho + "]: mais de " + std::to_string(MaximoOpcoes) + " opções");
      break;
    }
    TOpcao o;
    o.Nome = nome;
    TSecaoOpcao s(cabecalho, indice.Valores(cabecalho), d.ErrosOpcoes);
    LerOpcao(s, o);
    d.Opcoes.push_back(std::move(o));
  }
  if (!d.ErrosOpcoes.empty()) d.Opcoes.clear();
  if (d.ErrosOpcoes.size() > MaximoErros) {
    const size_t mais = d.ErrosOpcoes.size() - MaximoErros;
    d.ErrosOpcoes.resize(MaximoErros);
    d.ErrosOpcoes.push_back("e mais " + std::to_string(mais) + " erros");
  }
  LerRequisitos(indice, d);
  return d;
}

bool ValorCabe(const TOpcao& o, const TValorR& v) {
  using T = TValorR::TTipo;
  switch (o.Tipo) {
    case TTipoOpcao::Coluna:
      if (o.Varias) return v.tipo == T::Texto;
      return v.tipo == T::Nulo || (v.tipo == T::Texto && v.textos.size() == 1);
    case TTipoOpcao::Numero:
      return v.tipo == T::Numerico && v.numeros.size() == 1 && std::isfinite(v.numeros[0]) && NoIntervalo(o, v.numeros[0]);
    case TTipoOpcao::Inteiro:
      return v.tipo == T::Inteiro && v.inteiros.size() == 1 && NoIntervalo(o, v.inteiros[0]);
    case TTipoOpcao::Escolha:
      if (v.tipo != T::Texto || v.textos.size() != 1) return false;
      for (const auto& valor : o.Valores)
        if (valor == v.textos[0]) return true;
      return false;
    case TTipoOpcao::SimNao:
      return v.tipo == T::Logico && v.inteiros.size() == 1;
    case TTipoOpcao::Texto:
      return v.tipo == T::Texto && v.textos.size() == 1;
    case TTipoOpcao::Arquivo:
      return v.tipo == T::Nulo || (v.tipo == T::Texto && v.textos.size() == 1);
  }
  return false;
}

std::string ConsultaRequisitos(const TRequisitos& r) {
  // Names were checked at load: letters, digits and dots only.
  std::string nomes;
  for (const auto& p : r.Pacotes) nomes += (nomes.empty() ? "\"" : ", \"") + p.Nome + "\"";
  return "c(as.character(getRversion()), vapply(c(" + nomes +
         "), function(p) { v <- suppressWarnings(utils::packageDescription(p, fields = \"Version\")); "
         "if (is.character(v) && length(v) == 1L) v else NA_character_ }, \"\", USE.NAMES = FALSE))";
}

std::vector<TEstadoRequisito> AvaliarRequisitos(const TRequisitos& r,
                                                const std::vector<std::optional<std::string>>& resposta) {
  if (resposta.size() != r.Pacotes.size() + 1 || !resposta[0])
    throw std::runtime_error("a verificação dos requisitos deu uma resposta inesperada do R");
  std::vector<TEstadoRequisito> estados;
  if (!r.VersaoR.empty()) {
    TEstadoRequisito e;
    e.Descricao = "R >= " + r.VersaoR;
    e.Nome = "R";
    e.Instalada = resposta[0];
    e.Atendido = CompararVersoes(*resposta[0], r.VersaoR) >= 0;
    estados.push_back(std::move(e));
  }
  for (size_t i = 0; i < r.Pacotes.size(); ++i) {
    const auto& p = r.Pacotes[i];
    TEstadoRequisito e;
    e.Pacote = true;
    e.Nome = p.Nome;
    e.Descricao = "pacote " + p.Nome + (p.Versao.empty() ? "" : " (>= " + p.Versao + ")");
    e.Instalada = resposta[i + 1];
    e.Atendido = e.Instalada && (p.Versao.empty() || CompararVersoes(*e.Instalada, p.Versao) >= 0);
    estados.push_back(std::move(e));
  }
  return estados;
}

std::string TextoEstado(const TEstadoRequisito& e) {
  if (e.Atendido) return e.Descricao + ": atendido (" + *e.Instalada + ")";
  if (!e.Instalada) return e.Descricao + ": não instalado";
  return e.Descricao + ": falta (instalada a versão " + *e.Instalada + ")";
}
