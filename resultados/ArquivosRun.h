#pragma once
// The files a run wrote or changed in its working folder: the folder's files (name, size,
// modification time) before and after the run, compared.
#include <QString>
#include <map>
#include <vector>

#include "Run.h"

struct TEstadoArquivo {
  qint64 tamanho = 0;
  qint64 modificadoNs = 0;  // st_mtim, to the nanosecond: two writes in one second still differ
  bool operator==(const TEstadoArquivo&) const = default;
};

// Relative path ('/' between folders) -> state, regular files only, links not followed.
struct TFotografiaPasta {
  std::map<QString, TEstadoArquivo> arquivos;
  bool incompleta = false;  // stopped at the limit of files
};

// At most `maximo` files are looked at: a package folder with a huge tree must not hold up a run.
inline constexpr int MaximoArquivosFotografia = 20000;

TFotografiaPasta FotografarPasta(const QString& pasta, int maximo = MaximoArquivosFotografia);
// The files new in `depois` or whose size or time changed, by name; `pasta` makes the full paths.
std::vector<TArquivoRun> ArquivosMudados(const TFotografiaPasta& antes, const TFotografiaPasta& depois, const QString& pasta);
