/*
 * Keeps the blocks of output of the current session in memory and mirrors each one to a numbered
 * folder under raiz_. Text, commands and structured items go first into the block's TRun, then as
 * encoded records into the buffers of its TAberto, and Gravar appends those to the block's files
 * when the timer fires or much is waiting. modelo_ is the list the view shows, and the indices in
 * signals are positions in it; sessao_ holds this session's own blocks, whichever session is
 * shown. Iniciar creates the session folder, so it comes before anything can reach the disk. After
 * the first failure to write, Falhou stops the keeping and the blocks go on in memory.
 */
#include "ArmazemResultados.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "FormatoBloco.h"
#include "Gravacao.h"
#include "TextoQt.h"
#include "TextosSistema.h"

namespace fs = std::filesystem;

// The writing side of a block that still receives output: its descriptors, the encoded records
// waiting for them and the clock that times the run. A descriptor stays at -1 until its first
// bytes are written.
struct TArmazemResultados::TAberto {
  std::shared_ptr<TRun> run;
  int fdSaida = -1;
  int fdCodigo = -1;
  int fdEstruturado = -1;
  QByteArray saida;
  QByteArray codigo;
  QByteArray estruturado;
  QElapsedTimer relogio;

  // Closes but does not write: records still in the buffers are lost unless GravarPendente ran
  // first, as Fechar and the store's destructor see to.
  ~TAberto() {
    if (fdSaida >= 0) ::close(fdSaida);
    if (fdCodigo >= 0) ::close(fdCodigo);
    if (fdEstruturado >= 0) ::close(fdEstruturado);
  }
};

namespace {
// An empty path stays empty, so that an unset folder does not turn into "/".
QString ComBarra(QString pasta) {
  if (!pasta.isEmpty() && !pasta.endsWith(QLatin1Char('/'))) pasta += QLatin1Char('/');
  return pasta;
}

// mkdir of one level; true when it exists afterwards as a folder. errno on failure.
bool CriarPasta(const QString& pasta) {
  const std::string p = DeQString(pasta);
  if (::mkdir(p.c_str(), 0777) == 0) return true;
  // EEXIST only says that the name is taken. The stat below tells a folder, or a link to one, from
  // a file.
  if (errno != EEXIST) return false;
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  // Callers turn errno into the message shown, and after a successful stat it would still say
  // EEXIST.
  errno = ENOTDIR;
  return false;
}

// Every missing level of `pasta`; errno on failure.
bool CriarPastas(const QString& pasta) {
  const QString limpa = QDir::cleanPath(pasta);
  const QStringList partes = limpa.split(QLatin1Char('/'));
  // For "/a/b" the parts are "", "a" and "b": the empty one is skipped, and the levels made are
  // "/a" and then "/a/b".
  QString atual = limpa.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
  for (const QString& parte : partes) {
    if (parte.isEmpty()) continue;
    atual += parte;
    if (!CriarPasta(atual)) return false;
    atual += QLatin1Char('/');
  }
  return true;
}

// The id is glued to raiz_ and, in ExcluirSessao, the result is deleted with all its contents, so
// it must be a single name that cannot lead to another folder.
bool NomeDeSessaoValido(const QString& id) {
  return !id.isEmpty() && id != QLatin1String(".") && id != QLatin1String("..") && !id.contains(QLatin1Char('/'));
}

// Session folders of the store, oldest first: their names are their start, and two started in
// the same second differ by a number after it ("...-05", "...-05-2", ... "...-05-10").
QStringList PastasDeSessao(const QString& raiz) {
  QDir dir(raiz);
  QStringList nomes = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  // A folder without sessao.json is not a session: it is neither listed nor removed as an empty
  // one.
  nomes.erase(std::remove_if(nomes.begin(), nomes.end(),
                             [&](const QString& n) { return !QFileInfo::exists(raiz + n + QStringLiteral("/sessao.json")); }),
              nomes.end());
  // The start takes 19 characters, so "2024-05-01_10-00-05-10" gives the start and 10, and the
  // same name without a suffix gives 1. Comparing the number as a number puts "-2" before "-10",
  // which plain text order would not.
  auto chave = [](const QString& n) {
    const qsizetype traco = n.size() > 19 && n[19] == QLatin1Char('-') ? 19 : n.size();
    return std::pair<QString, int>(n.left(traco), traco < n.size() ? n.mid(traco + 1).toInt() : 1);
  };
  std::stable_sort(nomes.begin(), nomes.end(), [&](const QString& a, const QString& b) { return chave(a) < chave(b); });
  return nomes;
}

// Sums the lengths of the regular files. A file whose size cannot be read is skipped, and an error
// while walking ends the sum with what it has so far.
qint64 TamanhoEmDisco(const QString& pasta) {
  qint64 total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(DeQString(pasta), fs::directory_options::skip_permission_denied, ec), fim;
       !ec && it != fim; it.increment(ec)) {
    std::error_code e2;
    if (it->is_regular_file(e2)) {
      const auto t = it->file_size(e2);
      if (!e2) total += static_cast<qint64>(t);
    }
  }
  return total;
}
}  // namespace

// Touches no disk: the folder is made in Iniciar. The clock starts here because AcrescentarSaida
// reads its elapsed time before any Gravar has restarted it.
TArmazemResultados::TArmazemResultados(const QString& raiz, TAcessoPasta acesso, QObject* parent)
    : QObject(parent), raiz_(ComBarra(raiz)), acesso_(acesso) {
  temporizador_.setSingleShot(true);
  temporizador_.setInterval(IntervaloGravacaoMs);
  connect(&temporizador_, &QTimer::timeout, this, &TArmazemResultados::Gravar);
  desdeGravacao_.start();
}

// The order matters: the block between runs is ended, all waiting records are written, and the
// descriptors are closed before the folder is measured or removed.
TArmazemResultados::~TArmazemResultados() {
  FecharEntreRuns();
  Gravar();
  abertos_.clear();
  // rmdir takes only empty folders, so the plots folder goes before its parent, and a reserved
  // folder that already holds plots survives this step.
  if (!pastaSessao_.isEmpty() && disponivel_) {
    // A folder handed out for a run that never started.
    if (!reservado_.isEmpty() && !reservadoPasta_.isEmpty()) {
      ::rmdir(DeQString(reservadoGraficos_).c_str());
      ::rmdir(DeQString(reservadoPasta_).c_str());
    }
    // A session that ran nothing leaves nothing behind.
    if (!algumBloco_) {
      // The error code form does not throw on a file system error, which a destructor must not let
      // out.
      std::error_code ec;
      fs::remove_all(DeQString(pastaSessao_), ec);
    } else {
      GravarResumo();
    }
  }
}

// Adds "resumo" to the existing sessao.json, keeping its other fields. Its presence also marks the
// session as closed: Historico and SessaoViva look for it.
void TArmazemResultados::GravarResumo() {
  // A closed session no longer changes: "Histórico" reads this instead of every block.
  QFile f(pastaSessao_ + QStringLiteral("sessao.json"));
  QJsonObject o;
  if (f.open(QIODevice::ReadOnly)) o = QJsonDocument::fromJson(f.readAll()).object();
  f.close();
  int execucoes = 0;
  QStringList entradas;
  LerResumoSessao(pastaSessao_, execucoes, entradas);
  QJsonObject resumo;
  resumo[QStringLiteral("execucoes")] = execucoes;
  resumo[QStringLiteral("entradas")] = QJsonArray::fromStringList(entradas);
  // Measured before the summary is written, so the bytes the summary adds to sessao.json are not
  // counted.
  resumo[QStringLiteral("bytes")] = TamanhoEmDisco(pastaSessao_);
  o[QStringLiteral("resumo")] = resumo;
  try {
    GravarArquivo(DeQString(pastaSessao_ + QStringLiteral("sessao.json")), QJsonDocument(o).toJson(QJsonDocument::Indented).toStdString());
  } catch (const TErroGravarArquivo&) {
    // Historico counts the blocks itself then.
  }
}

// Works once; later calls return at once. Without a writable folder it still loads the previous
// session and emits Recarregado, so the view gets its content either way.
void TArmazemResultados::Iniciar() {
  if (iniciado_) return;
  iniciado_ = true;
  if (acesso_ == TAcessoPasta::SomenteLeitura) {
    Falhou(QStringLiteral("outro Ondrix está usando a pasta do programa, aberta aqui somente para leitura"));
  } else if (!CriarPasta(raiz_)) {  // inside the program's folder, which is never made here
    Falhou(ParaQString(TextoDoSistema(errno)));
  } else {
    // Must come before this session's own folder is made: with only sessao.json inside, that
    // folder would itself look like an empty session.
    LimparSessoesVazias();
    const QDateTime agora = QDateTime::currentDateTime();
    const QString base = agora.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    QString id = base;
    int erro = 0;
    // mkdir both tests and takes the name, so there is no gap between checking and creating. The
    // first try is the plain start, then "-2", "-3" and so on; at n = 1001 the name tried is
    // "-1000", and if that is taken too the loop gives up with EEXIST.
    for (int n = 2;; ++n) {
      const std::string p = DeQString(raiz_ + id);
      if (::mkdir(p.c_str(), 0777) == 0) break;
      if (errno != EEXIST || n > 1000) {
        erro = errno;
        break;
      }
      id = base + QLatin1Char('-') + QString::number(n);
    }
    if (erro) {
      Falhou(ParaQString(TextoDoSistema(erro)));
    } else {
      QJsonObject o;
      o[QStringLiteral("formato")] = 1;
      o[QStringLiteral("inicio")] = agora.toString(Qt::ISODateWithMs);
      try {
        // Made durable with the session's first block: a session that runs nothing is removed
        // at the end anyway, and two fsyncs here would sit before the window's first paint.
        GravarArquivo(DeQString(raiz_ + id + QStringLiteral("/sessao.json")),
                      QJsonDocument(o).toJson(QJsonDocument::Indented).toStdString(), TLinkNoDestino::Substituir,
                      TDurabilidade::Processo);
        // Set only once sessao.json exists, since PastasDeSessao ignores a folder without it. On
        // failure both stay empty and the new folder is removed.
        sessaoAtual_ = id;
        pastaSessao_ = raiz_ + id + QLatin1Char('/');
      } catch (const TErroGravarArquivo& e) {
        ::rmdir(DeQString(raiz_ + id).c_str());
        Falhou(ParaQString(TextoDoSistema(e.Codigo())));
      }
    }
  }
  // The previous session: the newest one that is not this one.
  const QStringList sessoes = PastasDeSessao(raiz_);
  // Goes from newest to oldest and passes over sessions that give no blocks, so the one shown may
  // be older than the last.
  for (auto it = sessoes.rbegin(); it != sessoes.rend(); ++it) {
    if (*it == sessaoAtual_) continue;
    std::vector<std::unique_ptr<TRun>> lidos = LerDaRaiz(*it, MaximoAoIniciar);
    if (lidos.empty()) continue;
    // Old blocks enter modelo_ only. sessao_ stays for blocks of this session, the ones
    // AcrescentarGrafico may still change.
    for (auto& r : lidos) modelo_.push_back(std::shared_ptr<TRun>(std::move(r)));
    break;
  }
  emit Recarregado();
}

void TArmazemResultados::SessaoEmDisco() {
  // sessao.json and its name, on the disk before the first block's files are.
  for (const QString& caminho : {pastaSessao_ + QStringLiteral("sessao.json"), pastaSessao_}) {
    // fsync on the file covers its contents; fsync on the folder covers the entry that names it. A
    // path that cannot be opened is skipped, without turning the store off.
    const int fd = ::open(DeQString(caminho).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    fsync(fd);
    ::close(fd);
  }
}

void TArmazemResultados::LimparSessoesVazias() {
  // Left by a program that died before running anything; the lock says no one else writes here.
  for (const QString& id : PastasDeSessao(raiz_)) {
    QDir dir(raiz_ + id);
    // The only file must be sessao.json, hidden ones counted. A session with a block has a
    // subfolder and is kept.
    if (dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty() &&
        dir.entryList(QDir::Files | QDir::Hidden) == QStringList{QStringLiteral("sessao.json")}) {
      std::error_code ec;
      fs::remove_all(DeQString(raiz_ + id), ec);
    }
  }
}

// The first failure wins: later calls return at once, so motivo_ keeps the original cause and the
// signal goes out once. It empties buffers but removes nothing from abertos_, because
// GravarPendente can call it while Gravar is walking that list.
void TArmazemResultados::Falhou(const QString& motivo) {
  if (!disponivel_) return;
  disponivel_ = false;
  motivo_ = QStringLiteral("Os resultados não estão sendo guardados em %1: %2.").arg(raiz_, motivo);
  for (auto& a : abertos_) {
    a->saida.clear();
    a->codigo.clear();
  }
  pendenteTotal_ = 0;
  emit DisponibilidadeMudou(false);
}

int TArmazemResultados::RunEmCurso() const { return emCurso_ ? Indice(emCurso_.get()) : -1; }

// Searches from the end, where new blocks are added. -1 means the block is not in the list shown,
// and callers then skip the signal; the data was stored all the same.
int TArmazemResultados::Indice(const TRun* run) const {
  for (size_t i = modelo_.size(); i-- > 0;)
    if (modelo_[i].get() == run) return static_cast<int>(i);
  return -1;
}

// Made on first need and removed by QTemporaryDir when the store is destroyed. An empty answer
// means it could not be created.
QString TArmazemResultados::PastaTemporaria() {
  if (!temporaria_) temporaria_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/ondrix-resultados-XXXXXX"));
  return temporaria_->isValid() ? ComBarra(temporaria_->path()) : QString();
}

// Gives the plots folder of the next run before that run starts. Repeated calls give the same
// folder until NovoBloco takes the reservation.
QString TArmazemResultados::ReservarRun() {
  if (!reservado_.isEmpty()) return reservadoGraficos_;
  // The number is used up even if no run follows. Four digits is a minimum width: 7 gives "0007"
  // and 12345 stays "12345".
  reservado_ = QStringLiteral("%1").arg(proximoBloco_++, 4, 10, QLatin1Char('0'));
  reservadoPasta_.clear();
  reservadoGraficos_.clear();
  if (Guardando()) {
    const QString pasta = pastaSessao_ + reservado_ + QLatin1Char('/');
    if (CriarPasta(pasta) && CriarPasta(pasta + QStringLiteral("graficos"))) {
      reservadoPasta_ = pasta;
      reservadoGraficos_ = pasta + QStringLiteral("graficos/");
      return reservadoGraficos_;
    }
    Falhou(ParaQString(TextoDoSistema(errno)));
  }
  // Not kept: the plots still reach the view, from a folder that goes with the program.
  const QString tmp = PastaTemporaria();
  // reservadoPasta_ stays empty here, which marks the block as not kept on disk even though its
  // plots have a folder.
  if (!tmp.isEmpty() && CriarPastas(tmp + reservado_ + QStringLiteral("/graficos")))
    reservadoGraficos_ = tmp + reservado_ + QStringLiteral("/graficos/");
  return reservadoGraficos_;
}

// Creates a block, opens its writing side and adds the same object to sessao_ and modelo_, so a
// change made through one is seen in the other.
std::shared_ptr<TRun> TArmazemResultados::NovoBloco(TTipoBloco tipo) {
  auto run = std::make_shared<TRun>();
  run->tipo = tipo;
  run->saida.DefinirLimites(limiteCabeca_, limiteCauda_);
  run->sessao = sessaoAtual_;
  run->inicio = QDateTime::currentDateTime();
  // Only a run takes the reservation. If "0004" is reserved and output arrives before the run
  // starts, that output's block becomes "0005" and the run is still "0004", in the folder already
  // handed out for its plots.
  if (tipo == TTipoBloco::Run && !reservado_.isEmpty()) {
    run->id = reservado_;
    run->pasta = reservadoPasta_;
    run->pastaGraficos = reservadoGraficos_;
    // An empty reservado_ lets the next ReservarRun take a new number and keeps the destructor
    // from trying to remove this run's folders.
    reservado_.clear();
  } else {
    run->id = QStringLiteral("%1").arg(proximoBloco_++, 4, 10, QLatin1Char('0'));
  }
  if (Guardando() && run->pasta.isEmpty()) {
    const QString pasta = pastaSessao_ + run->id + QLatin1Char('/');
    if (CriarPasta(pasta))
      run->pasta = pasta;
    else
      Falhou(ParaQString(TextoDoSistema(errno)));
  }
  // The store may have failed after the folder was reserved. An empty pasta is what the other
  // methods test to leave the disk alone.
  if (!Guardando()) run->pasta.clear();
  // The exchange makes this happen for the first block with a folder only. algumBloco_ also tells
  // the destructor to keep the session.
  if (!run->pasta.isEmpty() && !std::exchange(algumBloco_, true)) SessaoEmDisco();
  auto aberto = std::make_unique<TAberto>();
  aberto->run = run;
  aberto->relogio.start();
  abertos_.push_back(std::move(aberto));
  sessao_.push_back(run);
  modelo_.push_back(run);
  return run;
}

// Ends whatever was open, so that a single block receives output at a time. A run that was never
// ended is closed as Cortada.
int TArmazemResultados::IniciarRun(const TInicioRun& inicio) {
  FecharEntreRuns();
  if (emCurso_) TerminarRun({TFimRun::Cortada, {}});
  emCurso_ = NovoBloco(TTipoBloco::Run);
  TRun& run = *emCurso_;
  run.entrada = inicio.entrada;
  run.pacote = inicio.pacote;
  run.pastaTrabalho = inicio.pastaTrabalho;
  run.script = inicio.script;
  if (Guardando() && !run.pasta.isEmpty() && !run.script.isEmpty()) {
    try {
      GravarArquivo(DeQString(run.pasta + QLatin1String(NomeArquivoScript)), run.script.toStdString(), TLinkNoDestino::Substituir,
                    TDurabilidade::Processo);
    } catch (const TErroGravarArquivo& e) {
      Falhou(ParaQString(TextoDoSistema(e.Codigo())));
    }
  }
  // Written at the start as well as at the end, so a program that dies in the middle still leaves
  // the block with its entry and package.
  GravarMetadados(run);
  const int i = Indice(&run);
  emit RunIniciado(i);
  return i;
}

// Gives a block to output that arrives with no run in progress; it stays open until
// FecharEntreRuns.
void TArmazemResultados::AbrirEntreRuns() {
  if (entre_) return;
  entre_ = NovoBloco(TTipoBloco::EntreRuns);
  GravarMetadados(*entre_);
  emit RunIniciado(Indice(entre_.get()));
}

void TArmazemResultados::FecharEntreRuns() {
  if (!entre_) return;
  // The member is emptied before the signal goes out, so output appended by a listener opens a new
  // block instead of reaching this closed one.
  std::shared_ptr<TRun> run = std::move(entre_);
  entre_.reset();
  run->fim = TFimRun::Ok;
  Fechar(run.get());
  GravarMetadados(*run);
  if (const int i = Indice(run.get()); i >= 0) emit RunTerminado(i);
}

// Writes what is waiting before erasing, since erasing closes the descriptors. It does nothing for
// a block that is not open. pendenteTotal_ is not lowered, which at most brings the next Gravar
// forward.
void TArmazemResultados::Fechar(const TRun* run) {
  for (auto it = abertos_.begin(); it != abertos_.end(); ++it) {
    if ((*it)->run.get() != run) continue;
    GravarPendente(**it);
    abertos_.erase(it);
    return;
  }
}

void TArmazemResultados::AcrescentarSaida(TCanalResultado canal, const QString& texto) {
  if (texto.isEmpty()) return;
  if (!emCurso_) AbrirEntreRuns();
  TRun& run = emCurso_ ? *emCurso_ : *entre_;
  // The copy in memory is subject to the head and tail limits set in NovoBloco; the record
  // buffered below carries the whole text, which LerSaidaCompleta reads back.
  run.saida.Acrescentar(canal, texto);
  if (Guardando() && !run.pasta.isEmpty()) {
    for (auto& a : abertos_)
      if (a->run.get() == &run) {
        // The difference in size counts the encoded record as it will be written, not just the
        // text.
        const qsizetype antes = a->saida.size();
        AcrescentarRegistroSaida(a->saida, canal, texto);
        pendenteTotal_ += a->saida.size() - antes;
        break;
      }
  }
  if (const int i = Indice(&run); i >= 0) emit SaidaAcrescentada(i, canal, texto);
  // Written a few times a second, and at once when much waits or the event loop is starved
  // (a native plug-in running on the main thread).
  if (pendenteTotal_ >= LoteMaximo || desdeGravacao_.elapsed() >= IntervaloGravacaoMs)
    Gravar();
  else if (!temporizador_.isActive())
    temporizador_.start();
}

void TArmazemResultados::AcrescentarComando(const QString& comando) {
  // Commands belong to runs: with none in progress they are dropped, and no block between runs is
  // opened for them.
  if (!emCurso_) return;
  TRun& run = *emCurso_;
  run.comandos.push_back(comando);
  if (Guardando() && !run.pasta.isEmpty()) {
    for (auto& a : abertos_)
      if (a->run.get() == &run) {
        const qsizetype antes = a->codigo.size();
        AcrescentarRegistroComando(a->codigo, comando);
        pendenteTotal_ += a->codigo.size() - antes;
        break;
      }
  }
  if (const int i = Indice(&run); i >= 0) emit ComandoAcrescentado(i, comando);
  // A command only arms the timer. Its bytes still count in pendenteTotal_, so they can make the
  // next output write at once.
  if (!temporizador_.isActive()) temporizador_.start();
}

// Finds the block by its plots folder and not by the run in progress, because a plot can arrive
// after its run ended. It searches sessao_, so the plot is recorded even while another session is
// shown; a folder that matches no block is ignored.
void TArmazemResultados::AcrescentarGrafico(const QString& pastaGraficos, const TGraficoRun& grafico) {
  // Cleaning both sides makes "x/graficos/" and "x/graficos" equal.
  const QString procurada = QDir::cleanPath(pastaGraficos);
  if (procurada.isEmpty()) return;
  for (auto it = sessao_.rbegin(); it != sessao_.rend(); ++it) {
    TRun& run = **it;
    if (run.pastaGraficos.isEmpty() || QDir::cleanPath(run.pastaGraficos) != procurada) continue;
    run.graficos.push_back(grafico);
    MarcarMetadados(*it);
    if (const int i = Indice(&run); i >= 0) emit GraficoAcrescentado(i, static_cast<int>(run.graficos.size()) - 1);
    return;
  }
}

void TArmazemResultados::AcrescentarEstruturado(TEstruturado estruturado) {
  if (!emCurso_) AbrirEntreRuns();
  TRun& run = emCurso_ ? *emCurso_ : *entre_;
  if (run.estruturados.size() >= static_cast<size_t>(LimiteEstruturados)) {
    // The first refused item sees 0 and writes the note; the next sees 1 and is only counted, so
    // the note appears once per block.
    if (run.estruturadosRecusados++ == 0)
      AcrescentarSaida(TCanalResultado::Nota,
                       QStringLiteral("[O R enviou mais de %1 tabelas, títulos e parágrafos nesta execução; os seguintes não são guardados.]\n")
                           .arg(LimiteEstruturados));
    return;
  }
  // Records how much output came before the item, which places it within the text: if Total() is
  // 120, the item belongs after those 120. It must be set before the move on the next line.
  estruturado.posicao = run.saida.Total();
  run.estruturados.push_back(std::move(estruturado));
  if (Guardando() && !run.pasta.isEmpty()) {
    for (auto& a : abertos_)
      if (a->run.get() == &run) {
        const qsizetype antes = a->estruturado.size();
        AcrescentarRegistroEstruturado(a->estruturado, run.estruturados.back());
        pendenteTotal_ += a->estruturado.size() - antes;
        break;
      }
  }
  if (const int i = Indice(&run); i >= 0) emit EstruturadoAcrescentado(i, static_cast<int>(run.estruturados.size()) - 1);
  if (pendenteTotal_ >= LoteMaximo || desdeGravacao_.elapsed() >= IntervaloGravacaoMs)
    Gravar();
  else if (!temporizador_.isActive())
    temporizador_.start();
}

void TArmazemResultados::DefinirArquivos(std::vector<TArquivoRun> arquivos) {
  if (!emCurso_) return;
  TRun& run = *emCurso_;
  run.arquivos = std::move(arquivos);
  // Copied before the signal, so listeners already find each file's copia filled in or empty.
  CopiarArquivos(run);
  MarcarMetadados(emCurso_);
  if (const int i = Indice(&run); i >= 0) emit ArquivosDefinidos(i);
}

void TArmazemResultados::CopiarArquivos(TRun& run) {
  if (!Guardando() || run.pasta.isEmpty()) return;
  qint64 copiado = 0;
  for (TArquivoRun& a : run.arquivos) {
    // A non-empty copia means that this call made the copy; every path that skips a file leaves it
    // empty.
    a.copia.clear();
    // A file that does not fit is skipped, but smaller ones after it may still go in. If the run's
    // limit were 100 with 90 copied, a file of 20 would be left out and one of 10 taken.
    if (a.tamanho > LimiteCopiaArquivo || copiado + a.tamanho > LimiteCopiasRun) continue;
    // The name is the scan's own relative path; anything climbing out is not copied.
    const QString nome = QDir::cleanPath(a.nome);
    // cleanPath has already resolved the inner steps: "a/../../x" arrives as "../x" and is
    // refused, while "a/../x" is just "x".
    if (nome.isEmpty() || nome.startsWith(QLatin1String("../")) || nome == QLatin1String("..") || nome.startsWith(QLatin1Char('/')))
      continue;
    QFile origem(a.original);
    if (!origem.open(QIODevice::ReadOnly)) continue;
    // The file may have grown since its size was recorded. Reading one byte past the limit reveals
    // that without loading the rest.
    const QByteArray dados = origem.read(LimiteCopiaArquivo + 1);
    if (dados.size() > LimiteCopiaArquivo) continue;
    const QString destino = run.pasta + QStringLiteral("arquivos/") + nome;
    if (!CriarPastas(QFileInfo(destino).path())) {
      Falhou(ParaQString(TextoDoSistema(errno)));
      return;
    }
    try {
      GravarArquivo(DeQString(destino), std::string_view(dados.constData(), static_cast<size_t>(dados.size())),
                    TLinkNoDestino::Substituir, TDurabilidade::Processo);
    } catch (const TErroGravarArquivo& e) {
      Falhou(ParaQString(TextoDoSistema(e.Codigo())));
      return;
    }
    a.copia = destino;
    // Counts the bytes actually read, which may differ from the recorded size.
    copiado += dados.size();
  }
}

void TArmazemResultados::TerminarRun(const TTerminoRun& termino) {
  if (!emCurso_) return;
  // Leaves no run in progress before the signal, so a listener may start another run or append
  // output between runs. The local pointer keeps the block alive until the end.
  std::shared_ptr<TRun> run = std::move(emCurso_);
  emCurso_.reset();
  run->fim = termino.fim;
  run->erro = termino.erro;
  // The clock belongs to the TAberto that Fechar erases, so the duration has to be read first.
  for (auto& a : abertos_)
    if (a->run == run) run->duracaoMs = a->relogio.elapsed();
  Fechar(run.get());
  // The run's end is the one moment worth waiting for the disk.
  GravarMetadados(*run, TDurabilidade::Disco);
  if (const int i = Indice(run.get()); i >= 0) emit RunTerminado(i);
}

void TArmazemResultados::GravarPendente(TAberto& a) {
  // Writes one of the three streams and leaves its buffer empty in every case, even when the block
  // is not kept or the write fails.
  auto escrever = [this, &a](int& fd, QByteArray& dados, const char* nome) {
    if (dados.isEmpty()) return;
    if (!Guardando() || a.run->pasta.isEmpty()) {
      dados.clear();
      return;
    }
    // The file is created with its first bytes, so a run that sent no commands has no commands
    // file.
    if (fd < 0) {
      const std::string caminho = DeQString(a.run->pasta) + nome;
      fd = ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
      if (fd < 0) {
        dados.clear();
        Falhou(ParaQString(TextoDoSistema(errno)));
        return;
      }
    }
    const bool ok = EscreverTudo(fd, std::string_view(dados.constData(), static_cast<size_t>(dados.size())));
    // Saved at once, because later calls may change errno before the message is built.
    const int erro = errno;
    // Nothing is retried after a failure: part of the data may already be in the file, and
    // appending it again would repeat it.
    dados.clear();
    if (!ok) Falhou(ParaQString(TextoDoSistema(erro)));
  };
  escrever(a.fdSaida, a.saida, NomeArquivoSaida);
  escrever(a.fdCodigo, a.codigo, NomeArquivoCodigo);
  escrever(a.fdEstruturado, a.estruturado, NomeArquivoEstruturado);
}

// Empties the buffers of every open block and then the list of pending metadata. Stopping the
// timer and restarting the clock begins a new interval, whoever made the call.
void TArmazemResultados::Gravar() {
  temporizador_.stop();
  for (auto& a : abertos_) GravarPendente(*a);
  while (!metadadosPendentes_.empty()) GravarMetadados(*metadadosPendentes_.back());
  pendenteTotal_ = 0;
  desdeGravacao_.restart();
}

// Lists a block once however many changes it has, so a burst of plots costs a single rewrite of
// the metadata at the next Gravar.
void TArmazemResultados::MarcarMetadados(const std::shared_ptr<TRun>& run) {
  if (std::find(metadadosPendentes_.begin(), metadadosPendentes_.end(), run) == metadadosPendentes_.end())
    metadadosPendentes_.push_back(run);
  if (!temporizador_.isActive()) temporizador_.start();
}

void TArmazemResultados::GravarMetadados(const TRun& run, TDurabilidade durabilidade) {
  // Comes before the early return on purpose: Gravar repeats until this list is empty, and a block
  // left in it because nothing is being kept would make that loop endless.
  metadadosPendentes_.erase(std::remove_if(metadadosPendentes_.begin(), metadadosPendentes_.end(),
                                           [&](const std::shared_ptr<TRun>& r) { return r.get() == &run; }),
                            metadadosPendentes_.end());
  if (!Guardando() || run.pasta.isEmpty()) return;
  try {
    GravarArquivo(DeQString(run.pasta + QLatin1String(NomeArquivoMetadados)), MetadadosJson(run).toStdString(),
                  TLinkNoDestino::Substituir, durabilidade);
  } catch (const TErroGravarArquivo& e) {
    Falhou(ParaQString(TextoDoSistema(e.Codigo())));
  }
}

// Lists the sessions newest first. Closed ones are answered from the summary in sessao.json,
// without opening their blocks.
std::vector<TSessaoGuardada> TArmazemResultados::Historico() const {
  std::vector<TSessaoGuardada> lista;
  const QStringList sessoes = PastasDeSessao(raiz_);
  for (auto it = sessoes.rbegin(); it != sessoes.rend(); ++it) {
    TSessaoGuardada s;
    s.id = *it;
    s.pasta = raiz_ + *it + QLatin1Char('/');
    s.atual = *it == sessaoAtual_;
    s.inicio = InicioDaSessao(s.pasta, s.id);
    QFile f(s.pasta + QStringLiteral("sessao.json"));
    const QJsonObject resumo = f.open(QIODevice::ReadOnly)
                                   ? QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("resumo")).toObject()
                                   : QJsonObject();
    if (!s.atual && resumo.contains(QStringLiteral("execucoes"))) {
      s.execucoes = resumo.value(QStringLiteral("execucoes")).toInt();
      s.entradas = resumo.value(QStringLiteral("entradas")).toVariant().toStringList();
      s.bytes = resumo.value(QStringLiteral("bytes")).toInteger();
    } else {
      // The current session, or one that ended in a crash: counted from its blocks.
      LerResumoSessao(s.pasta, s.execucoes, s.entradas);
      s.bytes = TamanhoEmDisco(s.pasta);
    }
    lista.push_back(std::move(s));
  }
  return lista;
}

// Changes only what is shown: sessao_ and the run in progress carry on. False, with nothing
// changed, when the session does not exist.
bool TArmazemResultados::AbrirSessao(const QString& id) {
  const bool atual = !sessaoAtual_.isEmpty() && id == sessaoAtual_;
  // The id is checked before it becomes part of a path. The current session skips this, since it
  // may have to be shown from memory.
  if (!atual && (!NomeDeSessaoValido(id) || !QFileInfo::exists(raiz_ + id + QStringLiteral("/sessao.json")))) return false;
  // Output from now on opens a block of its own in the model shown, as after Limpar.
  FecharEntreRuns();
  std::vector<std::shared_ptr<TRun>> novo;
  if (atual) {
    if (!Guardando()) {
      novo = sessao_;
    } else {
      // From the disk (Limpar let the memory go), the blocks still alive in memory as they are,
      // so a late plot or the run in progress still reaches the view.
      for (auto& r : LerSessao(pastaSessao_, 0, limiteCabeca_, limiteCauda_)) {
        // Matched by id. With 0001 to 0003 on disk and only 0003 in memory, the view gets the
        // first two as read and the live object for the third.
        const auto vivo = std::find_if(sessao_.begin(), sessao_.end(), [&](const std::shared_ptr<TRun>& v) { return v->id == r->id; });
        novo.push_back(vivo != sessao_.end() ? *vivo : std::shared_ptr<TRun>(std::move(r)));
      }
      // The run in progress may be missing from what was read, for instance when it has no folder.
      if (emCurso_ && std::find(novo.begin(), novo.end(), emCurso_) == novo.end()) novo.push_back(emCurso_);
    }
  } else {
    for (auto& r : LerDaRaiz(id, 0))
      novo.push_back(std::shared_ptr<TRun>(std::move(r)));
    // Added after the old blocks so that the run in progress has an index, and its signals still
    // reach the view.
    if (emCurso_) novo.push_back(emCurso_);
  }
  modelo_ = std::move(novo);
  emit Recarregado();
  return true;
}

bool TArmazemResultados::ExcluirSessao(const QString& id, QString* motivo) {
  // Returns false so that each refusal is one return statement; motivo may be null.
  auto falha = [motivo](const QString& m) {
    if (motivo) *motivo = m;
    return false;
  };
  if (!NomeDeSessaoValido(id) || !QFileInfo::exists(raiz_ + id + QStringLiteral("/sessao.json")))
    return falha(QStringLiteral("A sessão %1 não existe.").arg(id));
  if (id == sessaoAtual_) return falha(QStringLiteral("A sessão atual não pode ser excluída."));
  if (acesso_ == TAcessoPasta::SomenteLeitura)
    return falha(QStringLiteral("A pasta do programa está aberta somente para leitura."));
  std::error_code ec;
  fs::remove_all(DeQString(raiz_ + id), ec);
  // Some files may already be gone by then, but the blocks shown are left as they were.
  if (ec) return falha(QStringLiteral("Não foi possível excluir a sessão %1: %2.").arg(id, ParaQString(TextoDoSistema(ec.value()))));
  const auto antes = modelo_.size();
  modelo_.erase(std::remove_if(modelo_.begin(), modelo_.end(),
                               [&](const std::shared_ptr<TRun>& r) { return r->sessao == id && r != emCurso_; }),
                modelo_.end());
  if (modelo_.size() != antes) emit Recarregado();
  return true;
}

void TArmazemResultados::Limpar() {
  FecharEntreRuns();
  // Clears what is shown, not what is stored: the run in progress goes straight back in and the
  // disk is not touched.
  modelo_.clear();
  if (emCurso_) modelo_.push_back(emCurso_);
  // What is on disk comes back from there; the last block stays for a plot that arrives late.
  if (Guardando() && sessao_.size() > 1) {
    std::shared_ptr<TRun> ultimo = sessao_.back();
    // Blocks with an empty pasta stay, because memory holds their only copy.
    sessao_.erase(std::remove_if(sessao_.begin(), sessao_.end(),
                                 [&](const std::shared_ptr<TRun>& r) { return r != emCurso_ && r != ultimo && !r->pasta.isEmpty(); }),
                  sessao_.end());
  }
  emit Limpo();
}

// Applies to blocks created or read from now on; existing ones keep the limits they were given.
void TArmazemResultados::DefinirLimitesSaida(qsizetype cabeca, qsizetype cauda) {
  limiteCabeca_ = cabeca;
  limiteCauda_ = cauda;
}

// Tells whether another program may still be writing the session. Only the newest can be, and only
// when this program opened the folder read-only. A session that ended in a crash lacks "resumo"
// too, so true means possibly alive.
bool TArmazemResultados::SessaoViva(const QString& id) const {
  if (acesso_ != TAcessoPasta::SomenteLeitura) return false;
  const QStringList sessoes = PastasDeSessao(raiz_);
  if (sessoes.isEmpty() || sessoes.back() != id) return false;
  QFile f(raiz_ + id + QStringLiteral("/sessao.json"));
  return f.open(QIODevice::ReadOnly) && !QJsonDocument::fromJson(f.readAll()).object().contains(QStringLiteral("resumo"));
}

std::vector<std::unique_ptr<TRun>> TArmazemResultados::LerDaRaiz(const QString& id, int maximo) const {
  return LerBlocosDaSessao(raiz_ + id + QLatin1Char('/'), maximo, limiteCabeca_, limiteCauda_, SessaoViva(id));
}

std::vector<std::unique_ptr<TRun>> TArmazemResultados::LerSessao(const QString& pastaSessao, int maximo, qsizetype limiteCabeca,
                                                                 qsizetype limiteCauda) {
  return LerBlocosDaSessao(ComBarra(pastaSessao), maximo, limiteCabeca, limiteCauda);
}

std::vector<TPedacoSaida> TArmazemResultados::LerSaidaCompleta(const QString& pastaBloco) {
  return LerRegistrosSaida(ComBarra(pastaBloco) + QLatin1String(NomeArquivoSaida));
}
