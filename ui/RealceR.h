#pragma once
// R code coloured as the script editor colours a script: comments olive and italic, numbers
// navy, strings red, operators blue, keywords bold. Strings may run over several lines.
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class TRealceR : public QSyntaxHighlighter {
  Q_OBJECT

 public:
  enum class TClasse { Texto, Comentario, Numero, Cadeia, Operador, PalavraChave };

  explicit TRealceR(QTextDocument* documento);

  // The format each class is painted with.
  QTextCharFormat Formato(TClasse classe) const;

 protected:
  void highlightBlock(const QString& texto) override;

 private:
  QTextCharFormat comentario_, numero_, cadeia_, operador_, palavraChave_;
};
