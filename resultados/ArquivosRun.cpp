#include "ArquivosRun.h"

#include <sys/stat.h>

#include <QDateTime>
#include <filesystem>
#include <system_error>

#include "TextoQt.h"

namespace fs = std::filesystem;

TFotografiaPasta FotografarPasta(const QString& pasta, int maximo) {
  TFotografiaPasta foto;
  if (pasta.isEmpty()) return foto;
  const fs::path raiz(DeQString(pasta));
  std::error_code ec;
  int vistos = 0;
  for (fs::recursive_directory_iterator it(raiz, fs::directory_options::skip_permission_denied, ec), fim; !ec && it != fim;
       it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (++vistos > maximo) {
      foto.incompleta = true;
      break;
    }
    const QString nome = ParaQString(it->path().lexically_relative(raiz).generic_string());
    foto.arquivos[nome] = {static_cast<qint64>(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  }
  return foto;
}

std::vector<TArquivoRun> ArquivosMudados(const TFotografiaPasta& antes, const TFotografiaPasta& depois, const QString& pasta) {
  std::vector<TArquivoRun> mudados;
  QString base = pasta;
  if (!base.isEmpty() && !base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
  for (const auto& [nome, estado] : depois.arquivos) {
    const auto it = antes.arquivos.find(nome);
    if (it != antes.arquivos.end() && it->second == estado) continue;
    TArquivoRun a;
    a.nome = nome;
    a.original = base + nome;
    a.novo = it == antes.arquivos.end();
    a.tamanho = estado.tamanho;
    a.modificado = QDateTime::fromMSecsSinceEpoch(estado.modificadoNs / 1000000);
    mudados.push_back(std::move(a));
  }
  return mudados;
}
