#include "GeradorPacotes.h"

#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {
std::string Numero(int n) {
  char texto[16];
  std::snprintf(texto, sizeof texto, "%04d", n);
  return texto;
}

std::string PaginaHtml(int n) {
  std::string html = "<html><head><meta charset=\"utf-8\"><title>Procedimento " + Numero(n) +
                     "</title></head><body>\n<h1>Procedimento " + Numero(n) + "</h1>\n";
  for (int i = 0; i < 12; ++i)
    html += "<p>Parágrafo " + std::to_string(i) +
            " da documentação: o que o procedimento calcula, os dados que usa e como ler o resultado.</p>\n";
  return html + "</body></html>\n";
}

// libzip reads sources only at zip_close, so the source gets a copy it frees itself.
void Adicionar(zip_t* arquivo, const std::string& nome, const std::string& conteudo) {
  void* copia = std::malloc(conteudo.size() + 1);
  if (!copia) throw std::bad_alloc();
  std::memcpy(copia, conteudo.data(), conteudo.size());
  zip_source_t* fonte = zip_source_buffer_create(copia, conteudo.size(), 1, nullptr);
  if (!fonte) {
    std::free(copia);
    throw std::runtime_error("zip_source_buffer_create: " + std::string(zip_strerror(arquivo)));
  }
  if (zip_file_add(arquivo, nome.c_str(), fonte, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
    zip_source_free(fonte);
    throw std::runtime_error("zip_file_add: " + std::string(zip_strerror(arquivo)));
  }
}
}  // namespace

std::string ScriptR(int linhas, int semente) {
  std::string script;
  for (int i = 0; i < linhas; ++i) {
    const std::string n = std::to_string(i + semente);
    switch (i % 5) {
      case 0: script += "v" + n + " <- sum(seq_len(" + std::to_string(i % 50 + 1) + "))\n"; break;
      case 1: script += "f" + n + " <- function(x) x * " + n + " + 1\n"; break;
      case 2: script += "s" + n + " <- paste0(\"item\", " + n + ")\n"; break;
      case 3: script += "m" + n + " <- mean(c(" + n + ", " + n + " + 1, " + n + " + 2))\n"; break;
      default: script += "if (v" + std::to_string(i - 4 + semente) + " < 0) stop(\"negativo\")\n"; break;
    }
  }
  return script;
}

std::vector<std::string> GerarPacotes(const std::string& pasta, int quantidade) {
  static const char* const secoes[] = {"Estatística Descritiva", "Testes de Hipóteses", "Regressão",
                                       "Análise Multivariada", "Gráficos"};
  std::vector<std::string> nomes;
  for (int n = 1; n <= quantidade; ++n) {
    const std::string nome = "pacote_" + Numero(n) + ".zip";
    int erro = 0;
    zip_t* arquivo = zip_open((pasta + nome).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &erro);
    if (!arquivo) throw std::runtime_error("zip_open falhou para " + nome);
    try {
      const std::string indice = "[index]\npage=" + std::string(secoes[n % 5]) + "\nmain=script.R\nname=Procedimento " +
                                 Numero(n) + "\nhint=doc.html\n";
      Adicionar(arquivo, "index", indice);
      Adicionar(arquivo, "script.R", ScriptR(40, n * 100));
      Adicionar(arquivo, "doc.html", PaginaHtml(n));
    } catch (...) {
      zip_discard(arquivo);
      throw;
    }
    if (zip_close(arquivo) < 0) {
      const std::string texto = zip_strerror(arquivo);
      zip_discard(arquivo);
      throw std::runtime_error("zip_close: " + texto);
    }
    nomes.push_back(nome);
  }
  return nomes;
}
