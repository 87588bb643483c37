#pragma once
// The results store and the in-memory model of what the view shows.
//
// On disk: <program folder>/resultados/<session>/<block>/ -- one folder per program session
// (named by its start, "2026-12-23_20-41-05"), one per block ("0001", "0002", ...). A block
// folder holds:
//   metadados.json  entry, package, start, duration, ending, error, plots, files (replaced whole)
//   saida.txt       the output as it came, both channels in order, in records
//                   "<o|e|n><bytes>:<text>\n" (o: stdout, e: stderr, n: the program's notes)
//   codigo.R        the commands sent, one after the other, appended as they are sent
//   script.R        a script entry's text as it was when the run started
//   estruturado.jsonl  the tables, headings and paragraphs the script sent, one JSON object a
//                   line, each with its place in the output (characters before it)
//   graficos/       the plot files the R host writes (the folder handed out by ReservarRun)
//   arquivos/       copies of the files the run wrote in its working folder
// Output and commands are appended with write() as they come, batched a few times a second;
// the metadata is replaced atomically (GravarArquivo) at the run's start, in the same batches
// while plots arrive, and at its end flushed to disk (only then: a flush takes tens of ms on the
// main thread). A crash of the program or of R loses at most the last batch, and a block left
// "em curso" is read back as cut short.
//
// The model: the blocks shown (at start the previous session's, then the current session's as
// they come), by index. Limpar empties the model, never the store. An unwritable store never
// stops a run: the model goes on in memory and Disponivel() says why nothing is kept.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <vector>

#include "BloqueioPasta.h"
#include "Gravacao.h"
#include "Run.h"

class QTemporaryDir;

// One stored session, as "Histórico" lists it.
struct TSessaoGuardada {
  QString id;      // its folder name
  QString pasta;   // absolute, ending in '/'
  QDateTime inicio;
  int execucoes = 0;       // runs of entries (blocks between runs not counted)
  QStringList entradas;    // the entries run, each once, in the order first run
  qint64 bytes = 0;        // size on disk, every file counted
  bool atual = false;      // the program's current session
};

// What a new run is, as the caller knows it when it starts.
struct TInicioRun {
  QString entrada;
  QString pacote;
  QString pastaTrabalho;
  QString script;  // a script entry's text now; empty for a native plug-in
};

// How a run ended, as the caller knows it.
struct TTerminoRun {
  TFimRun fim = TFimRun::Ok;
  QString erro;
};

class TArmazemResultados : public QObject {
  Q_OBJECT

 public:
  // Copies above this size are not kept in the run's folder (the file stays listed).
  static constexpr qint64 LimiteCopiaArquivo = qint64(16) << 20;
  // Nor once a run's copies reach this total.
  static constexpr qint64 LimiteCopiasRun = qint64(64) << 20;
  // Pending output is written at least this often (and sooner when it grows past LoteMaximo).
  static constexpr int IntervaloGravacaoMs = 200;
  static constexpr qsizetype LoteMaximo = qsizetype(256) << 10;
  // At start the model holds at most this many of the previous session's last blocks.
  static constexpr int MaximoAoIniciar = 200;
  // A block keeps at most this many tables, headings and paragraphs (one note says when more came).
  static constexpr int LimiteEstruturados = 2000;

  // `raiz`: the store's folder (<program folder>/resultados/, created when missing). With
  // SomenteLeitura nothing is written there (another program owns the folder): the model works
  // in memory and the previous sessions can still be read. Touches no disk until Iniciar.
  explicit TArmazemResultados(const QString& raiz, TAcessoPasta acesso = TAcessoPasta::Escrita,
                              QObject* parent = nullptr);
  // Writes what is pending and closes the session; a run still in progress stays "em curso"
  // on disk (read back as cut short).
  ~TArmazemResultados() override;

  // Creates this program session's folder (or finds the store unwritable) and loads the
  // previous session's last blocks into the model. Emits Recarregado. Call once.
  void Iniciar();

  const QString& Raiz() const { return raiz_; }
  // The current session's folder name; empty before Iniciar or when nothing is kept.
  const QString& SessaoAtual() const { return sessaoAtual_; }

  // Whether the current session is being kept on disk, and why not.
  bool Disponivel() const { return disponivel_; }
  const QString& MotivoIndisponivel() const { return motivo_; }

  // The model: blocks by index, oldest first.
  int Quantidade() const { return static_cast<int>(modelo_.size()); }
  const TRun& Run(int indice) const { return *modelo_.at(static_cast<size_t>(indice)); }
  // The index of the run in progress, or -1.
  int RunEmCurso() const;

  // The folder where the next run's plot files go (created now; a temporary folder when the
  // store is not kept, empty when even that fails). The next IniciarRun takes it; asking again
  // before that gives the same folder.
  QString ReservarRun();

  // A run starts: its block is opened (the reserved folder, or a new one) and written.
  // Returns its index. An open block between runs is closed first.
  int IniciarRun(const TInicioRun& inicio);
  // Output of R or of a plug-in: to the run in progress, else to the block between runs
  // (opened when needed).
  void AcrescentarSaida(TCanalResultado canal, const QString& texto);
  // A command sent to R during the run in progress (nothing outside a run).
  void AcrescentarComando(const QString& comando);
  // A plot page of the run whose plot folder is `pastaGraficos` (it may come after the run
  // ended); nothing when no block of this session has that folder.
  void AcrescentarGrafico(const QString& pastaGraficos, const TGraficoRun& grafico);
  // A table, heading or paragraph R sent: to the run in progress (else the block between runs),
  // placed after the output so far.
  void AcrescentarEstruturado(TEstruturado estruturado);
  // The files the run in progress wrote or changed; copies are made of the small ones.
  void DefinirArquivos(std::vector<TArquivoRun> arquivos);
  void TerminarRun(const TTerminoRun& termino);

  // Writes what is pending now.
  void Gravar();

  // Sessions stored, newest first.
  std::vector<TSessaoGuardada> Historico() const;
  // Replaces the model by that session's blocks (the current session: its blocks so far). A run
  // in progress stays in the model. False (the model unchanged) when it cannot be read.
  bool AbrirSessao(const QString& id);
  // Removes that session's folder. Refuses the current session. False and `motivo` on failure.
  bool ExcluirSessao(const QString& id, QString* motivo = nullptr);
  // Empties the model (a run in progress stays); the store keeps everything.
  void Limpar();

  // Reads one stored session's blocks (at most `maximo` of the last ones; 0: all).
  static std::vector<std::unique_ptr<TRun>> LerSessao(const QString& pastaSessao, int maximo = 0,
                                                     qsizetype limiteCabeca = TSaidaRun::LimiteCabecaPadrao,
                                                     qsizetype limiteCauda = TSaidaRun::LimiteCaudaPadrao);
  // The whole output of a stored block as it is on disk (every character, both channels).
  static std::vector<TPedacoSaida> LerSaidaCompleta(const QString& pastaBloco);

  // What memory keeps of each block's output (tests use small limits).
  void DefinirLimitesSaida(qsizetype cabeca, qsizetype cauda);

 signals:
  void RunIniciado(int run);
  void SaidaAcrescentada(int run, TCanalResultado canal, const QString& texto);
  void ComandoAcrescentado(int run, const QString& comando);
  void GraficoAcrescentado(int run, int indice);
  // run's estruturados[indice] arrived.
  void EstruturadoAcrescentado(int run, int indice);
  void ArquivosDefinidos(int run);
  void RunTerminado(int run);
  // The model was emptied by Limpar (a run in progress, if any, is now index 0).
  void Limpo();
  // The model was replaced (Iniciar, AbrirSessao, ExcluirSessao of the session shown): the
  // view rebuilds from Quantidade()/Run().
  void Recarregado();
  // The store stopped keeping the session (once; MotivoIndisponivel says why).
  void DisponibilidadeMudou(bool disponivel);

 private:
  struct TAberto;  // a block with its output and code files open
  std::shared_ptr<TRun> NovoBloco(TTipoBloco tipo);
  void AbrirEntreRuns();
  void FecharEntreRuns();
  int Indice(const TRun* run) const;
  void GravarMetadados(const TRun& run, TDurabilidade durabilidade = TDurabilidade::Processo);
  void MarcarMetadados(const std::shared_ptr<TRun>& run);
  void GravarPendente(TAberto& aberto);
  void Fechar(const TRun* run);
  void Falhou(const QString& motivo);
  bool Guardando() const { return disponivel_ && !pastaSessao_.isEmpty(); }
  QString PastaTemporaria();
  void CopiarArquivos(TRun& run);
  void LimparSessoesVazias();
  void SessaoEmDisco();
  // Read-only beside the program that writes the store: its session, the newest one not yet
  // closed, is alive, and a run there in progress is not cut short.
  bool SessaoViva(const QString& id) const;
  std::vector<std::unique_ptr<TRun>> LerDaRaiz(const QString& id, int maximo) const;
  void GravarResumo();

  QString raiz_;
  TAcessoPasta acesso_;
  QString sessaoAtual_;
  QString pastaSessao_;  // absolute, ending in '/'; empty: the session is not kept on disk
  bool disponivel_ = true;
  bool iniciado_ = false;
  bool algumBloco_ = false;  // a block of this session was written (else its folder goes at the end)
  QString motivo_;
  std::vector<std::shared_ptr<TRun>> modelo_;
  // This session's blocks alive in memory: all of them, unless Limpar let go those on disk.
  std::vector<std::shared_ptr<TRun>> sessao_;
  std::shared_ptr<TRun> emCurso_;   // the run in progress
  std::shared_ptr<TRun> entre_;     // the open block between runs
  int proximoBloco_ = 1;
  QString reservado_;  // id of the block folder handed out by ReservarRun, not yet started
  QString reservadoPasta_;
  QString reservadoGraficos_;
  std::unique_ptr<QTemporaryDir> temporaria_;
  std::vector<std::unique_ptr<TAberto>> abertos_;
  std::vector<std::shared_ptr<TRun>> metadadosPendentes_;  // changed since their metadata was written
  QTimer temporizador_;
  QElapsedTimer desdeGravacao_;
  qsizetype pendenteTotal_ = 0;
  qsizetype limiteCabeca_ = TSaidaRun::LimiteCabecaPadrao;
  qsizetype limiteCauda_ = TSaidaRun::LimiteCaudaPadrao;
};
