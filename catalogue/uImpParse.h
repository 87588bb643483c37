#pragma once
// The catalogue: sections and the entries the user can run, the list of unpacked packages,
// the loader that fills them from the plug-ins folder, and running one entry.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BloqueioPasta.h"
#include "CacheExtracao.h"
#include "IndiceBusca.h"
#include "LimitesExtracao.h"
#include "OpcoesPacote.h"
#include "PastaExtracao.h"

// One runnable entry: an R script of a package, or one function of a native plug-in.
struct TLink {
  int32_t Id = 0;
  std::string Arquivo;    // main file, relative to Pasta
  std::string Nome;       // caption of its button and of its documentation tab
  std::string Documento;  // scripts: documentation file relative to Pasta; plug-ins: the text itself
  std::string Pacote;     // the package's file name; its archive: CaminhoDoPacote(Pacote)
  bool EhDll = false;
  int32_t IndiceDll = 0;  // index under which the plug-in listed the entry
  std::string Pasta;      // the package's extraction folder, ending with '/'
  // Script entries: the options their dialog asks for (none: no dialog) and what they need of R.
  std::vector<TOpcao> Opcoes;
  TRequisitos Requisitos;
};

// Last entry id handed out; shared by every section of the catalogue.
extern int32_t ProximoId;

class TSecao {
 public:
  std::string Nome;
  std::vector<std::unique_ptr<TLink>> Itens;

  // Gives the entry the next catalogue-wide id and appends it. Returns the entry.
  TLink* AdicionarLink(std::unique_ptr<TLink> link);
  // True and the entry while indice is below the count; false and null after.
  bool ObterLink(int32_t indice, TLink*& link) const;
};

class TSecoes {
 public:
  std::vector<std::unique_ptr<TSecao>> Itens;

  bool Obter(int32_t indice, TSecao*& secao) const;
  // The first section whose name equals nome with ASCII letters folded; null if none.
  TSecao* Procurar(const std::string& nome) const;
  TSecao* Adicionar(std::unique_ptr<TSecao> secao);
};

// One message of a load: the package file it concerns ("" for none), the message, and the
// index key or archive member at fault ("" when it is the archive itself). `Informativo`: said,
// but nothing is wrong with the package (a user's package taking a shared one's place).
struct TPlugIn;
struct TArquivoDoPacote;

struct TProblemaPacote {
  std::string pacote, mensagem, chave;
  bool Informativo = false;
  bool operator==(const TProblemaPacote&) const = default;
};

class TAtalhos {
 public:
  TAtalhos();  // restarts entry ids at 1

  TSecoes Secoes;
  // SomenteLeitura: another program owns the folder; its extraction folders are read as they
  // are, and nothing is created, removed or extracted.
  TAcessoPasta Acesso = TAcessoPasta::Escrita;
  // The names and documentation texts of the entries, for the search field; filled as the
  // entries are made.
  TIndiceBusca Indice;

  // Unpacks every package of PastaPlugins and reads it into this catalogue.
  void Carregar();
  // Carregar again, into this fresh catalogue, after an earlier load in this process: a package
  // whose archive is the same file as when PlugIns numbered it keeps its extraction folder; a new
  // or changed archive gets the next number (a changed native library thus loads under a new
  // path, the old one staying loaded); the folders of packages gone or changed are removed.
  // Read-only, the packages are numbered afresh, as the program owning the folder did at its start.
  void Recarregar();
  // Every message of the last Carregar or Recarregar (also shown as boxes), in order.
  const std::vector<TProblemaPacote>& Problemas() const { return problemas_; }
  // The packages among Problemas() with something wrong (informative messages left out).
  size_t PacotesComProblemas() const;
  // Loads the archive at `caminho` as the load would, into a fresh temporary folder removed
  // afterwards, without touching this process's catalogue, folders or message boxes: its
  // messages (a native library is found, not loaded). Nothing wrong: no message with
  // Informativo false.
  static std::vector<TProblemaPacote> VerificarArquivo(const std::string& caminho);
  // File names (no folder) of the packages in PastaPlugins and PastaPluginsSistema, sorted
  // without regard to case; a name in both is listed once (the user's takes the shared one's
  // place) and, when `substituidos` is given, also there.
  void ListarPacotes(std::vector<std::string>& lista, std::vector<std::string>* substituidos = nullptr) const;
  // Loads one package; reports its own errors through the message interface.
  void CarregarPacote(const std::string& pacote);
  // Adds the entries of one native plug-in to a section.
  void CarregarDll(TSecao& secao, const std::string& arquivo, const std::string& pasta,
                   const std::string& pacote);

 private:
  // Packages that could not load because an extraction folder could not be made or written:
  // reported in one message naming the first such folder and the system's reason.
  struct TFalhaPastas {
    bool adiar = false;  // during Carregar: one message at the end
    std::string pasta;
    int codigo = 0;
    std::vector<std::string> pacotes;
  };
  TFalhaPastas falhaPastas_;
  TLimitesExtracao limites_;  // read by Carregar from the settings file; the defaults until then
  std::vector<TProblemaPacote> problemas_;
  // While a load runs: every message shown is kept in problemas_ under the package being loaded.
  class TColeta;
  TColeta* coleta_ = nullptr;
  std::string pacoteAtual_, chaveAtual_;
  bool verificando_ = false;  // VerificarArquivo: a native library is looked for, not loaded
  std::string pastaTemp_;      // where the numbered folders are: PastaTemp, or VerificarArquivo's
  // During Carregar/Recarregar: PastaTemp opened once for the checks of unchanged extractions.
  bool emCarga_ = false, tempLeituraAberta_ = false;
  TDescritor tempLeitura_;
  // The record of folder `numero` when it holds what extracting `arquivo` would leave.
  std::optional<TRegistroExtracao> RegistroEmDia(const std::string& numero, const std::string& pacote,
                                                 const std::string& arquivo);
  void CarregarTudo(bool reaproveitar);
  // `identidade`, when given, gets which file the archive was when it was read.
  void CarregarNoPlugIn(const std::string& pacote, const std::string& arquivo, const TPlugIn& plugin,
                        TArquivoDoPacote* identidade = nullptr);
  // Keeps rows of its own and shows `texto` once, without the collector keeping it again.
  void Informar(const std::vector<TProblemaPacote>& linhas, const std::string& texto);
  void FalhaDePasta(const std::string& pacote, const std::string& pasta, int codigo);
  void InformarSubstituidos(const std::vector<std::string>& substituidos);
  void InformarFalhaDePastas();
};

// Which file an archive was when it was read: a rename over it or a write into it changes it.
struct TArquivoDoPacote {
  std::string caminho;
  uint64_t dispositivo = 0, inode = 0, tamanho = 0;
  int64_t modificacao = 0;  // ns
  bool valida = false;
  bool operator==(const TArquivoDoPacote&) const = default;
  static TArquivoDoPacote De(const std::string& caminho);
};

struct TPlugIn {
  std::string Pacote;    // file name of the package, without folder
  std::string SubPasta;  // "n/", its numbered extraction sub-folder
  TArquivoDoPacote Identidade;  // the archive as it was read into SubPasta
};

class TPlugIns {
 public:
  int32_t Contador = 0;
  std::vector<std::unique_ptr<TPlugIn>> Itens;

  // Numbers the package (SubPasta "n/") and appends it. Returns the package.
  TPlugIn* Adicionar(std::unique_ptr<TPlugIn> plugin);
};

// The packages unpacked in this run; lives from module start-up to finalisation.
extern std::unique_ptr<TPlugIns> PlugIns;

// The archive of the package named `pacote`: the user's in PastaPlugins when there is one, else
// the shared one in PastaPluginsSistema when there is one, else PastaPlugins + pacote.
std::string CaminhoDoPacote(const std::string& pacote);
// PastaPlugins + pacote, copied there first when only a shared package has that name: changes go
// to the user's own copy, which takes the shared one's place from then on. Raises on failure.
std::string PacoteDoUsuario(const std::string& pacote);

// Runs one entry: sources its script in R, or hands it to its native plug-in. Raises on failure.
void ExecutarLink(const TLink& link);

// Module start-up and finalisation: creates and frees PlugIns and the shared DllHandler.
void InicializarCatalogo();
void FinalizarCatalogo();

