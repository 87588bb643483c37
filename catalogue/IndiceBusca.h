#pragma once
// What the search field looks in: every entry's name and the text of its documentation, kept
// folded (lower case, accents dropped) so a keystroke only compares, never reads or parses.
// Built while the catalogue loads, one entry at a time.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct TLink;
struct stat;

// The same text in lower case with accents and other combining marks dropped, one UTF-16 unit
// for one, so a position in the folded text is the same position in the original.
QString DobrarTexto(const QString& texto);

// The text a reader sees in an HTML page (or in a text page, which is read as markup too):
// tags and comments dropped, the content of <script> and <style> dropped, entities decoded,
// runs of blanks made one space. Bytes that are not UTF-8 are read as Windows-1252.
QString TextoDeHtml(std::string_view html);

class TIndiceBusca {
 public:
  // Bytes read of one documentation file, characters kept of one entry's text, and characters
  // kept of all texts together: past them the rest is not searched (the name always is).
  static constexpr size_t MaxArquivo = 1u << 20;
  static constexpr int MaxTexto = 256 * 1024;
  static constexpr qsizetype MaxTotal = 64 * 1024 * 1024;

  struct TEntrada {
    int32_t Id = 0;
    QString Nome, Secao, Texto;
    QString NomeDobrado, TextoDobrado;
  };

  struct TResultado {
    int32_t Id = 0;
    bool NoNome = false;  // every word is in the name
  };

  void Limpar();
  // The entry with its documentation: a script's file read from inside its package folder
  // (no link followed, nothing but a regular file, at most MaxArquivo bytes), a plug-in's text
  // as it gave it.
  void Adicionar(const TLink& link, const std::string& secao);
  // The text of a script's documentation file `relativo` inside `pasta`, read as Adicionar
  // reads it; `lido`, when given, gets the state of the file read (st_mode 0: none was).
  static QString TextoDoDocumento(const std::string& pasta, const std::string& relativo, struct stat* lido = nullptr);
  // Past MaxTotal no more text is kept: Adicionar reads none.
  bool Cheio() const { return total_ >= MaxTotal; }
  // An entry with a text already extracted; an entry with the same id is replaced.
  void AdicionarTexto(int32_t id, const QString& nome, const QString& secao, const QString& texto);
  void Remover(int32_t id);

  // The entries whose name or text holds every word of `consulta` (split at blanks, folded):
  // those with every word in the name first, then the rest, each in catalogue order.
  std::vector<TResultado> Procurar(const QString& consulta) const;
  // The folded words of a query, as Procurar splits it.
  static QStringList Palavras(const QString& consulta);

  const TEntrada* Entrada(int32_t id) const;
  size_t Tamanho() const { return entradas_.size(); }

  // `texto` as HTML with every occurrence of `palavras` (folded) in bold; the rest escaped.
  static QString Marcar(const QString& texto, const QString& dobrado, const QStringList& palavras);
  // A piece of the entry's text around the first word found there, marked, with "…" where it
  // was cut; empty when no word is in the text.
  static QString Trecho(const TEntrada& entrada, const QStringList& palavras, int largura = 90);
  // The same piece as [first, last) of Texto; (-1, -1) when no word is in the text.
  static std::pair<qsizetype, qsizetype> IntervaloTrecho(const TEntrada& entrada, const QStringList& palavras,
                                                         int largura = 90);
  // The stretches of `dobrado` in [inicio, fim) some word covers, in order, merged.
  static std::vector<std::pair<qsizetype, qsizetype>> Ocorrencias(const QString& dobrado, const QStringList& palavras,
                                                                  qsizetype inicio, qsizetype fim);

 private:
  std::vector<TEntrada> entradas_;
  qsizetype total_ = 0;
};
