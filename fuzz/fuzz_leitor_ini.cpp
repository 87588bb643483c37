// The INI reader on arbitrary text: it must not fault, and its answers must keep the rules it
// promises (names without regard to ASCII case, the first occurrence wins, one line per value).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "LeitorIni.h"
#include "OpcoesPacote.h"

namespace {

std::string Trocar(std::string s, bool maiusculas) {
  for (char& c : s) {
    if (maiusculas && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!maiusculas && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool NomeSimples(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

void Exigir(bool condicao) {
  if (!condicao) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
  FuzzedDataProvider entrada(dados, tamanho);
  const std::string secao = entrada.ConsumeRandomLengthString(16);
  const std::string chave = entrada.ConsumeRandomLengthString(16);
  const std::string texto = entrada.ConsumeRemainingBytesAsString();

  const TLeitorIni leitor = TLeitorIni::DoTexto(texto);
  // Presence without a sentinel the input could spell: an absent key answers each default,
  // a present one gives the same value whatever the default.
  const std::string valor = leitor.Ler(secao, chave, "a");
  const bool presente = valor == leitor.Ler(secao, chave, "b");
  for (const char* padrao : {"a", "b"}) {
    Exigir(leitor.Ler(secao, chave, padrao) == leitor.Ler(Trocar(secao, true), Trocar(chave, false), padrao));
    Exigir(leitor.Ler(secao, chave, padrao) == leitor.Ler(Trocar(secao, false), Trocar(chave, true), padrao));
  }
  Exigir(!presente || valor.find('\n') == std::string::npos);
  // The keys the loader reads.
  for (const char* k : {"page", "main", "name", "hint"}) {
    const std::string v = leitor.Ler("index", k);
    Exigir(v.find('\n') == std::string::npos);
  }

  // What a section lists is what Ler answers for it.
  for (const auto& [k, v] : leitor.Valores(secao)) Exigir(leitor.Ler(secao, k, "a") == v && leitor.Ler(secao, k, "b") == v);
  // The declaration of options and requirements: options only when none is malformed, and each
  // default one its own option accepts.
  const TDeclaracao declaracao = LerDeclaracao(leitor);
  Exigir(declaracao.ErrosOpcoes.empty() || declaracao.Opcoes.empty());
  for (const auto& o : declaracao.Opcoes) Exigir(ValorCabe(o, o.Padrao));

  if (NomeSimples(secao) && NomeSimples(chave)) {
    // A later line never replaces a value; it only fills an absent one.
    const TLeitorIni mais = TLeitorIni::DoTexto(texto + "\n[" + secao + "]\n" + chave + "=depois\n");
    Exigir(mais.Ler(secao, chave) == (presente ? valor : "depois"));
  }
  return 0;
}
