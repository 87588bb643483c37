#include "uImpParse.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ArquivoZip.h"
#include "CacheExtracao.h"
#include "CapturaSaida.h"
#include "DiretorioZip.h"
#include "LeitorIni.h"
#include "LimitesExtracao.h"
#include "Mensagens.h"
#include "PastaExtracao.h"
#include "RCom.h"
#include "Texto.h"
#include "TextoQt.h"
#include "TextosSistema.h"
#include "uDefOndrix.h"
#include "uDllCall.h"

int32_t ProximoId = 0;
std::unique_ptr<TPlugIns> PlugIns;

namespace {
template <typename T>
bool ObterItem(const std::vector<std::unique_ptr<T>>& itens, int32_t indice, T*& item) {
  if (indice >= 0 && static_cast<size_t>(indice) < itens.size()) {
    item = itens[static_cast<size_t>(indice)].get();
    return true;
  }
  item = nullptr;
  return false;
}
}  // namespace

TLink* TSecao::AdicionarLink(std::unique_ptr<TLink> link) {
  link->Id = ++ProximoId;
  Itens.push_back(std::move(link));
  return Itens.back().get();
}

bool TSecao::ObterLink(int32_t indice, TLink*& link) const { return ObterItem(Itens, indice, link); }

bool TSecoes::Obter(int32_t indice, TSecao*& secao) const { return ObterItem(Itens, indice, secao); }

TSecao* TSecoes::Procurar(const std::string& nome) const {
  for (const auto& secao : Itens)
    if (IguaisSemCaixaAscii(secao->Nome, nome)) return secao.get();
  return nullptr;
}

TSecao* TSecoes::Adicionar(std::unique_ptr<TSecao> secao) {
  Itens.push_back(std::move(secao));
  return Itens.back().get();
}

TAtalhos::TAtalhos() { ProximoId = 0; }

namespace {
namespace fs = std::filesystem;

// main and hint name files of the package: nothing absolute, no ".." component. Only '/'
// separates components: a '\' is an ordinary character of a name here.
// An error of one key of the index.
class TErroChave : public std::runtime_error {
 public:
  TErroChave(std::string chave, const std::string& texto) : std::runtime_error(texto), Chave(std::move(chave)) {}
  std::string Chave;
};

void ExigirDentroDaPasta(const std::string& chave, const std::string& valor) {
  bool fora = !valor.empty() && valor.front() == '/';
  for (size_t inicio = 0; !fora && inicio <= valor.size();) {
    const auto fim = std::min(valor.find('/', inicio), valor.size());
    fora = std::string_view(valor).substr(inicio, fim - inicio) == "..";
    inicio = fim + 1;
  }
  if (fora)
    throw TErroChave(chave, "A chave " + chave + " de [index] aponta para fora da pasta do pacote: \"" +
                                valor + "\"");
}

std::string SemBarraFinal(std::string pasta) {
  while (pasta.size() > 1 && pasta.back() == '/') pasta.pop_back();
  return pasta;
}

// An extraction folder failed because of the folder, not of the package: every package after it
// would fail the same way.
class TErroPasta : public std::runtime_error {
 public:
  TErroPasta(std::string pasta, int codigo)
      : std::runtime_error("Não foi possível criar a pasta " + pasta + ": " + TextoDoSistema(codigo)),
        Pasta(std::move(pasta)),
        Codigo(codigo) {}
  std::string Pasta;
  int Codigo;
};

// A member that cannot even be created for these reasons cannot be created in that folder at all.
bool FalhaDaPasta(int codigo) { return codigo == EROFS || codigo == EACCES || codigo == EPERM; }

// Bytes of the index kept in the extraction record at most: a larger one is read each time.
constexpr size_t MaxGuardado = 1u << 20;

// The file at `caminho` whole, and the state of what was read (st_mode 0 when nothing was); a
// missing file, or anything but a regular file, reads as empty, as the INI reader takes it.
std::string LerComEstado(const std::string& caminho, struct stat& st) {
  st = {};
  const TDescritor fd(::open(caminho.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat visto {};
  if (fd.get() < 0 || ::fstat(fd.get(), &visto) != 0 || !S_ISREG(visto.st_mode)) return {};
  std::string dados;
  if (!LerEm(fd.get(), 0, static_cast<size_t>(visto.st_size), dados)) return {};
  st = visto;
  return dados;
}

// PastaTemp opened for reading only, never through a link; -1 when it is not a real folder.
TDescritor AbrirPastaTempLeitura(const std::string& pastaTemp) {
  const std::string temp = SemBarraFinal(pastaTemp);
  const auto barra = temp.rfind('/');
  const std::string acima = barra == std::string::npos ? "." : temp.substr(0, barra + 1);
  const TDescritor pai(::open(acima.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (pai.get() < 0) return TDescritor();
  return TDescritor(
      ::openat(pai.get(), temp.substr(barra + 1).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// PastaTemp as a real folder (a link or a file in its place is replaced), opened. The folder
// above it is made too when `criarAcima` (it is not always the packages' own folder).
TDescritor AbrirPastaTemp(bool criarAcima, const std::string& pastaTemp = PastaTemp) {
  const std::string temp = SemBarraFinal(pastaTemp);
  const auto barra = temp.rfind('/');
  const std::string acima = barra == std::string::npos ? "." : temp.substr(0, barra + 1);
  if (std::error_code ignorado; criarAcima) fs::create_directories(acima, ignorado);
  TDescritor pai(::open(acima.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (pai.get() < 0) throw TErroPasta(pastaTemp, errno);
  TDescritor fd(AbrirPastaReal(pai.get(), temp.substr(barra + 1)));
  if (fd.get() < 0) throw TErroPasta(pastaTemp, errno);
  return fd;
}

// A malformed declaration costs its dialog (or its check), never the entry.
// The text of its box, and one row for each error (its key: the section it names).
std::string TextoDeclaracao(const std::string& pacote, const TDeclaracao& d, std::vector<TProblemaPacote>& linhas) {
  std::string texto;
  auto parte = [&](const std::vector<std::string>& erros, const char* consequencia, const char* secao) {
    if (erros.empty()) return;
    texto += std::string(texto.empty() ? "" : "\n\n") + consequencia + ":";
    for (const auto& e : erros) {
      texto += "\n" + e;
      std::string chave = secao;
      if (const auto fim = e.find("]"); !e.empty() && e.front() == '[' && fim != std::string::npos) chave = e.substr(0, fim + 1);
      linhas.push_back({pacote, std::string(consequencia) + ": " + e, chave});
    }
  };
  parte(d.ErrosOpcoes, "As opções declaradas têm erros, e a entrada roda sem a janela de opções", "[opcao]");
  parte(d.ErrosRequisitos, "Os requisitos declarados têm erros, e a entrada roda sem verificá-los", "[requisitos]");
  return texto.empty() ? texto : "Pacote \"" + pacote + "\": " + texto;
}

bool HaEntrada(const std::string& caminho) {
  std::error_code erro;
  return fs::exists(fs::symlink_status(caminho, erro));
}

// The names in `pasta` that end in .zip, any kind of entry.
std::vector<std::string> ZipsDaPasta(const std::string& pasta) {
  // readdir rather than a directory_iterator: no path built and parsed again for each name.
  std::vector<std::string> nomes;
  DIR* d = ::opendir(pasta.c_str());
  if (!d) return nomes;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view nome(e->d_name);
    if (nome != "." && nome != ".." && TemExtensao(nome, ".zip")) nomes.emplace_back(nome);
  }
  ::closedir(d);
  return nomes;
}

std::string ComoAumentar(TLimiteExcedido qual, const TLimitesExtracao& limites) {
  std::string valor;
  switch (qual) {
    case TLimiteExcedido::Membro: valor = TextoTamanho(limites.Membro * 2); break;
    case TLimiteExcedido::Pacote: valor = TextoTamanho(limites.Pacote * 2); break;
    case TLimiteExcedido::Razao:
    case TLimiteExcedido::RazaoPacote: valor = std::to_string(limites.Razao * 2); break;
  }
  // "4 GiB" is written 4G in the file; a size in plain bytes as its number.
  std::string exemplo = valor.substr(0, valor.find(' '));
  if (valor.size() > 4 && valor.compare(valor.size() - 2, 2, "iB") == 0) exemplo += valor[valor.size() - 3];
  return "; para aumentá-lo, escreva em " + PastaConfiguracao + ArquivoConfiguracao + " a seção [" + SecaoExtracao +
         "] com a linha " + ChaveDoLimite(qual) + "=" + exemplo;
}
}  // namespace

// Keeps every message shown while it is installed under the package being loaded, and passes it
// on to the boxes (unless told to keep quiet).
class TAtalhos::TColeta : public IMensagens {
 public:
  TColeta(TAtalhos& atalhos, bool mostrar) : atalhos_(atalhos), anterior_(MensagensInstaladas()), mostrar_(mostrar) {
    DefinirMensagens(this);
    atalhos_.coleta_ = this;
  }
  ~TColeta() override {
    DefinirMensagens(anterior_);
    atalhos_.coleta_ = nullptr;
  }
  TColeta(const TColeta&) = delete;
  TColeta& operator=(const TColeta&) = delete;

  void Mostrar(TTipoMensagem tipo, const std::string& texto) override {
    if (!guardado) atalhos_.problemas_.push_back({atalhos_.pacoteAtual_, texto, atalhos_.chaveAtual_});
    if (!mostrar_) return;
    struct TVolta {
      TColeta* c;
      ~TVolta() { DefinirMensagens(c); }
    } volta{this};
    DefinirMensagens(anterior_);
    MostrarMensagem(tipo, texto);
  }
  bool guardado = false;  // the rows of the message shown now are kept already

 private:
  TAtalhos& atalhos_;
  IMensagens* anterior_;
  bool mostrar_;
};

void TAtalhos::Informar(const std::vector<TProblemaPacote>& linhas, const std::string& texto) {
  problemas_.insert(problemas_.end(), linhas.begin(), linhas.end());
  if (coleta_) coleta_->guardado = true;
  struct TVolta {
    TColeta* c;
    ~TVolta() {
      if (c) c->guardado = false;
    }
  } volta{coleta_};
  MostrarMensagem(TTipoMensagem::Informacao, texto);
}

size_t TAtalhos::PacotesComProblemas() const {
  std::vector<std::string> pacotes;
  for (const auto& p : problemas_)
    if (!p.Informativo && std::find(pacotes.begin(), pacotes.end(), p.pacote) == pacotes.end()) pacotes.push_back(p.pacote);
  return pacotes.size();
}

TArquivoDoPacote TArquivoDoPacote::De(const std::string& caminho) {
  TArquivoDoPacote id;
  id.caminho = caminho;
  struct stat st {};
  if (::stat(caminho.c_str(), &st) != 0) return id;
  id.dispositivo = st.st_dev;
  id.inode = st.st_ino;
  id.tamanho = static_cast<uint64_t>(st.st_size);
  id.modificacao = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.valida = true;
  return id;
}

void TAtalhos::Carregar() { CarregarTudo(false); }

void TAtalhos::Recarregar() {
  if (!PlugIns) throw std::logic_error("PlugIns sem InicializarCatalogo");
  if (Acesso != TAcessoPasta::Escrita) {
    PlugIns->Itens.clear();
    PlugIns->Contador = 0;
    return CarregarTudo(false);
  }
  CarregarTudo(true);
}

void TAtalhos::CarregarTudo(bool reaproveitar) {
  if (!PlugIns) throw std::logic_error("PlugIns sem InicializarCatalogo");
  problemas_.clear();
  Indice.Limpar();
  pastaTemp_ = PastaTemp;
  TColeta coleta(*this, true);
  struct TCarga {
    TAtalhos& a;
    explicit TCarga(TAtalhos& atalhos) : a(atalhos) { a.emCarga_ = true, a.tempLeituraAberta_ = false; }
    ~TCarga() { a.emCarga_ = false, a.tempLeituraAberta_ = false, a.tempLeitura_ = TDescritor(); }
  } carga(*this);
  pacoteAtual_.clear();
  chaveAtual_.clear();
  std::error_code ignorado;
  if (Acesso == TAcessoPasta::Escrita) {
    // The program's own folder is never made here; a user's folder may lack the levels above.
    const std::string workspace = SemBarraFinal(PastaWorkspace);
    const std::string acima = workspace.substr(0, workspace.rfind('/') + 1);
    if (!acima.empty() && acima != PastaAplicacao) fs::create_directories(acima, ignorado);
    fs::create_directory(PastaWorkspace, ignorado);
  }

  std::vector<std::string> avisos;
  chaveAtual_ = PastaConfiguracao + ArquivoConfiguracao;
  limites_ = LerLimitesExtracao(PastaConfiguracao + ArquivoConfiguracao, avisos);
  if (!avisos.empty()) {
    std::string texto;
    for (const auto& a : avisos) texto += (texto.empty() ? "" : "\n") + a;
    MostrarMensagem(TTipoMensagem::Informacao, texto);
  }
  chaveAtual_.clear();

  std::vector<std::string> pacotes, substituidos;
  ListarPacotes(pacotes, &substituidos);
  InformarSubstituidos(substituidos);

  // The packages of the previous load: those still there, unchanged, keep their folders.
  std::vector<std::unique_ptr<TPlugIn>> anteriores;
  if (reaproveitar) anteriores = std::exchange(PlugIns->Itens, {});
  auto removerAnteriores = [&] {
    if (anteriores.empty()) return;
    try {
      const TDescritor temp = AbrirPastaTemp(false);
      for (const auto& p : anteriores) {
        TRegistroExtracao::Remover(temp.get(), SemBarraFinal(p->SubPasta));
        RemoverArvore(temp.get(), SemBarraFinal(p->SubPasta));
      }
    } catch (const TErroPasta&) {
    }
  };

  if (pacotes.empty()) {
    // Made as the program always did, but nothing is lost when it cannot be.
    if (Acesso == TAcessoPasta::Escrita) try {
        AbrirPastaTemp(false);
      } catch (const TErroPasta&) {
      }
    removerAnteriores();
    return;
  }
  falhaPastas_ = TFalhaPastas{};
  falhaPastas_.adiar = true;
  // By name (the last of a name, as it was loaded last), so a reload of thousands of packages
  // finds each one's previous load at once.
  std::unordered_map<std::string, size_t> anteriorDe;
  for (size_t i = 0; i < anteriores.size(); ++i) anteriorDe[anteriores[i]->Pacote] = i;
  for (const auto& pacote : pacotes) {
    std::unique_ptr<TPlugIn> mesmo;
    if (const auto a = anteriorDe.find(pacote); a != anteriorDe.end() && anteriores[a->second]) {
      const TArquivoDoPacote agora = TArquivoDoPacote::De(CaminhoDoPacote(pacote));
      if (agora.valida && anteriores[a->second]->Identidade == agora) mesmo = std::move(anteriores[a->second]);
    }
    if (!mesmo) {
      CarregarPacote(pacote);
      continue;
    }
    const TPlugIn* plugin = PlugIns->Itens.emplace_back(std::move(mesmo)).get();
    CarregarNoPlugIn(pacote, CaminhoDoPacote(pacote), *plugin);
  }
  falhaPastas_.adiar = false;
  InformarFalhaDePastas();
  std::erase(anteriores, nullptr);
  removerAnteriores();
}

std::optional<TRegistroExtracao> TAtalhos::RegistroEmDia(const std::string& numero, const std::string& pacote,
                                                         const std::string& arquivo) {
  // Within a load, PastaTemp is opened once; not there at its start, nothing in it is up to
  // date (what the load extracts into it has no record yet).
  TDescritor proprio;
  if (!emCarga_) proprio = AbrirPastaTempLeitura(pastaTemp_);
  else if (!tempLeituraAberta_) tempLeitura_ = AbrirPastaTempLeitura(pastaTemp_), tempLeituraAberta_ = true;
  const int temp = emCarga_ ? tempLeitura_.get() : proprio.get();
  if (temp < 0) return std::nullopt;
  return ExtracaoEmDia(temp, numero, pacote, arquivo, limites_);
}

void TAtalhos::FalhaDePasta(const std::string& pacote, const std::string& pasta, int codigo) {
  if (falhaPastas_.pacotes.empty()) {
    falhaPastas_.pasta = pasta;
    falhaPastas_.codigo = codigo;
  }
  falhaPastas_.pacotes.push_back(pacote);
  if (!falhaPastas_.adiar) InformarFalhaDePastas();
}

void TAtalhos::InformarFalhaDePastas() {
  const auto& f = falhaPastas_;
  if (f.pacotes.empty()) return;
  std::string texto = "Não foi possível criar ou gravar a pasta de extração " + f.pasta + ": " +
                      TextoDoSistema(f.codigo) + ".\n";
  std::vector<TProblemaPacote> linhas;
  for (const auto& p : f.pacotes)
    linhas.push_back({p, "Não foi possível criar ou gravar a pasta de extração: " + TextoDoSistema(f.codigo), f.pasta});
  texto += f.pacotes.size() == 1 ? "Não foi carregado o pacote " : "Não foram carregados os pacotes ";
  constexpr size_t mostrados = 10;
  for (size_t i = 0; i < f.pacotes.size() && i < mostrados; ++i)
    texto += (i ? ", \"" : "\"") + f.pacotes[i] + "\"";
  if (f.pacotes.size() > mostrados) texto += " e mais " + std::to_string(f.pacotes.size() - mostrados);
  texto += ".";
  falhaPastas_.pacotes.clear();
  Informar(linhas, texto);
}

void TAtalhos::ListarPacotes(std::vector<std::string>& lista, std::vector<std::string>* substituidos) const {
  // (folded name, name): ascending without regard to ASCII case; names equal but for case by
  // their bytes, so the order (and with it the numbering) does not depend on the listing order.
  std::vector<std::pair<std::string, std::string>> chaves;
  for (auto& nome : ZipsDaPasta(PastaPlugins)) chaves.emplace_back(MaiusculasAscii(nome), std::move(nome));
  if (substituidos) substituidos->clear();
  if (!PastaPluginsSistema.empty()) {
    const size_t doUsuario = chaves.size();
    std::sort(chaves.begin(), chaves.end());
    for (auto& nome : ZipsDaPasta(PastaPluginsSistema)) {
      std::pair<std::string, std::string> chave(MaiusculasAscii(nome), std::move(nome));
      // The same file name (bytes, not case) in the user's folder takes its place.
      if (std::binary_search(chaves.begin(), chaves.begin() + static_cast<std::ptrdiff_t>(doUsuario), chave)) {
        if (substituidos) substituidos->push_back(std::move(chave.second));
      } else {
        chaves.push_back(std::move(chave));
      }
    }
    if (substituidos) std::sort(substituidos->begin(), substituidos->end());
  }
  std::sort(chaves.begin(), chaves.end());
  lista.clear();
  for (auto& [chave, nome] : chaves) lista.push_back(std::move(nome));
}

void TAtalhos::InformarSubstituidos(const std::vector<std::string>& substituidos) {
  if (substituidos.empty()) return;
  std::vector<TProblemaPacote> linhas;
  for (const auto& p : substituidos)
    linhas.push_back({p, "Toma o lugar do pacote de mesmo nome em " + PastaPluginsSistema, PastaPlugins + p, true});
  std::string nomes;
  for (size_t i = 0; i < substituidos.size(); ++i)
    nomes += (i == 0 ? "\"" : i + 1 == substituidos.size() ? " e \"" : ", \"") + substituidos[i] + "\"";
  Informar(linhas,
                  substituidos.size() == 1
                      ? "O pacote " + nomes + " de " + PastaPlugins + " toma o lugar do pacote de mesmo nome em " +
                            PastaPluginsSistema + "."
                      : "Os pacotes " + nomes + " de " + PastaPlugins + " tomam o lugar dos pacotes de mesmo nome em " +
                            PastaPluginsSistema + ".");
}

std::string CaminhoDoPacote(const std::string& pacote) {
  if (PastaPluginsSistema.empty() || HaEntrada(PastaPlugins + pacote) || !HaEntrada(PastaPluginsSistema + pacote))
    return PastaPlugins + pacote;
  return PastaPluginsSistema + pacote;
}

std::string PacoteDoUsuario(const std::string& pacote) {
  const std::string proprio = PastaPlugins + pacote;
  const std::string origem = CaminhoDoPacote(pacote);
  if (origem == proprio) return proprio;
  // Copied under a name no listing takes for a package, then renamed: a copy cut short never
  // takes the shared package's place.
  const std::string copia = PastaPlugins + "." + pacote + ".copia";
  std::error_code erro;
  fs::create_directories(PastaPlugins, erro);
  if (!erro) fs::copy_file(origem, copia, fs::copy_options::overwrite_existing, erro);
  if (!erro) fs::rename(copia, proprio, erro);
  if (erro) {
    fs::remove(copia, erro);
    throw std::runtime_error("Não foi possível copiar o pacote " + origem + " para " + PastaPlugins + ": " +
                             TextoDoSistema(erro ? erro.value() : EIO));
  }
  return proprio;
}

void TAtalhos::CarregarPacote(const std::string& pacote) {
  const std::string arquivo = CaminhoDoPacote(pacote);
  auto novo = std::make_unique<TPlugIn>();
  novo->Pacote = pacote;
  TPlugIn* plugin = PlugIns->Adicionar(std::move(novo));
  CarregarNoPlugIn(pacote, arquivo, *plugin, &plugin->Identidade);
}

void TAtalhos::CarregarNoPlugIn(const std::string& pacote, const std::string& arquivoZip, const TPlugIn& plugin,
                                TArquivoDoPacote* identidade) {
  // A package loaded on its own (not within Carregar) keeps its messages too.
  std::optional<TColeta> coleta;
  if (!coleta_) coleta.emplace(*this, true);
  if (pastaTemp_.empty()) pastaTemp_ = PastaTemp;
  pacoteAtual_ = pacote;
  chaveAtual_.clear();
  struct TFim {
    TAtalhos& a;
    ~TFim() {
      a.pacoteAtual_.clear();
      a.chaveAtual_.clear();
    }
  } fim{*this};
  const std::string pasta = pastaTemp_ + plugin.SubPasta;
  const std::string numero = SemBarraFinal(plugin.SubPasta);
  // The record that vouches for the folder: the one found up to date (the archive is then not
  // read at all), or the one of the extraction made now (its Temp kept open here), written once
  // the load has read what it keeps of the members, whatever the index says: the next load then
  // skips the extraction and says the same.
  std::optional<TRegistroExtracao> registro;
  TDescritor tempDoRegistro;
  auto gravarRegistro = [&] {
    if (tempDoRegistro.get() >= 0) registro->Gravar(tempDoRegistro.get(), numero);
    tempDoRegistro = TDescritor();
  };
  try {
    const std::string& caminho = arquivoZip;
    if (Acesso == TAcessoPasta::Escrita) registro = RegistroEmDia(numero, pacote, caminho);
    const bool emDia = registro.has_value();
    // Before the archive is read: a file put there meanwhile differs at the next reload. Up to
    // date, it is the file just found to be the recorded one.
    if (identidade && emDia) {
      const auto& i = registro->Identidade;
      *identidade = {caminho, i.Dispositivo, i.Inode, i.Tamanho, i.Modificado, true};
    } else if (identidade) {
      *identidade = TArquivoDoPacote::De(caminho);
    }
    // Opened before anything is touched: an unreadable archive is this package's error.
    std::optional<TArquivoZip> arquivo;
    if (!emDia) arquivo.emplace(caminho);
    if (Acesso != TAcessoPasta::Escrita) {
      if (std::error_code erro; !fs::is_regular_file(pasta + "index", erro))
        throw std::runtime_error("O pacote não está descompactado em " + pasta +
                                 " (só o Ondrix que está usando a pasta descompacta os pacotes)");
    } else if (!emDia) {
      try {
        TDescritor temp = AbrirPastaTemp(true, pastaTemp_);
        const TDescritor fd(AbrirPastaReal(temp.get(), numero));
        if (fd.get() < 0) throw TErroPasta(pasta, errno);
        try {
          // A record of an earlier extraction must not outlive a half-done one.
          TRegistroExtracao::Remover(temp.get(), numero);
          // An index left by an earlier run must never pass for this package's.
          if (::unlinkat(fd.get(), "index", 0) != 0 && (errno == EROFS || errno == EACCES))
            throw TErroPasta(pasta, errno);
          const auto identidade = IdentificarArquivo(caminho);
          const auto membros = arquivo->ExtrairTudo(fd.get(), pasta, limites_);
          registro = RegistrarExtracao(fd.get(), pacote, caminho, limites_, membros, identidade);
          if (registro) tempDoRegistro = std::move(temp);
        } catch (...) {
          // Half a package must not stay: nothing it wrote may fill the disk or pass for a file
          // of the next run.
          RemoverArvore(temp.get(), numero);
          throw;
        }
      } catch (const TErroPasta& e) {
        FalhaDePasta(pacote, e.Pasta, e.Codigo);
        return;
      } catch (const TErroGravacao& e) {
        if (!FalhaDaPasta(e.Codigo)) throw;
        FalhaDePasta(pacote, pasta, e.Codigo);
        return;
      } catch (const TErroLimiteExtracao& e) {
        TErroLimiteExtracao comoAumentar(e.Qual, e.what() + ComoAumentar(e.Qual, limites_));
        comoAumentar.Membro = e.Membro;
        throw comoAumentar;
      }
    }
    const bool novo = tempDoRegistro.get() >= 0;

    TLeitorIni indice;
    if (Acesso != TAcessoPasta::Escrita) {
      indice = TLeitorIni::DoArquivo(pasta + "index");
    } else if (registro && registro->Indice) {
      indice = TLeitorIni::DoTexto(*registro->Indice);
    } else {
      struct stat st {};
      std::string bytes = LerComEstado(pasta + "index", st);
      indice = TLeitorIni::DoTexto(bytes);
      if (novo && bytes.size() <= MaxGuardado && registro->MembroIgual("index", st)) registro->Indice = std::move(bytes);
    }
    const std::string pagina = indice.Ler("index", "page");
    if (pagina.empty())
      throw TErroChave(HaEntrada(pasta + "index") ? "page" : "index", "Seção [index] não encontrada");

    TSecao* secao = Secoes.Procurar(pagina);
    if (!secao) {
      auto nova = std::make_unique<TSecao>();
      nova->Nome = pagina;
      secao = Secoes.Adicionar(std::move(nova));
    }

    const std::string principal = indice.Ler("index", "main");
    ExigirDentroDaPasta("main", principal);
    if (TemExtensao(principal, ".R")) {
      auto link = std::make_unique<TLink>();
      link->Nome = indice.Ler("index", "name", "noname");
      link->Arquivo = principal;
      link->Documento = indice.Ler("index", "hint");
      ExigirDentroDaPasta("hint", link->Documento);
      link->Pacote = pacote;
      link->EhDll = false;
      link->Pasta = pasta;
      TDeclaracao declaracao = LerDeclaracao(indice);
      link->Opcoes = std::move(declaracao.Opcoes);
      link->Requisitos = std::move(declaracao.Requisitos);
      const TLink& feito = *secao->AdicionarLink(std::move(link));
      // The documentation's text as the search index's Adicionar takes it, or as kept.
      QString texto;
      if (Indice.Cheio()) {
        // Past the index's limit no text is kept.
      } else if (registro && registro->Documento && registro->Documento->Caminho == feito.Documento) {
        texto = registro->Documento->Texto;
      } else {
        // Kept only when it is a member read as extracted: any other file may change.
        struct stat st {};
        texto = TIndiceBusca::TextoDoDocumento(feito.Pasta, feito.Documento, &st);
        if (novo && registro->MembroIgual(feito.Documento, st)) registro->Documento = {feito.Documento, texto};
      }
      Indice.AdicionarTexto(feito.Id, ParaQString(feito.Nome), ParaQString(secao->Nome), texto);
      std::vector<TProblemaPacote> linhas;
      if (const std::string texto = TextoDeclaracao(pacote, declaracao, linhas); !texto.empty()) Informar(linhas, texto);
    } else {
      chaveAtual_ = "main";
      if (LerDeclaracao(indice).Declarou)
        MostrarMensagem(TTipoMensagem::Informacao,
                        "O pacote \"" + pacote + "\" declara opções ou requisitos, que só valem para pacotes de "
                        "script R; o plug-in nativo roda sem eles.");
      if (verificando_) {
        // Loading it would run its code in this process, and keep it loaded.
        if (std::error_code erro; principal.empty() || !fs::is_regular_file(pasta + principal, erro))
          throw std::runtime_error("Não foi possível carregar plug-in");
      } else {
        CarregarDll(*secao, principal, pasta, pacote);
      }
    }
    gravarRegistro();
  } catch (const std::exception& e) {
    gravarRegistro();
    std::string chave = chaveAtual_;
    if (const auto* c = dynamic_cast<const TErroChave*>(&e)) chave = c->Chave;
    if (const auto* l = dynamic_cast<const TErroLimiteExtracao*>(&e)) chave = l->Membro;
    if (const auto* g = dynamic_cast<const TErroGravacao*>(&e)) chave = fs::path(g->Caminho).filename().string();
    Informar({{pacote, e.what(), chave}}, "Não foi possível carregar plugin \"" + pacote + "\": " + e.what());
  }
}

std::vector<TProblemaPacote> TAtalhos::VerificarArquivo(const std::string& caminho) {
  const int32_t ids = ProximoId;
  const std::string nome = fs::path(caminho).filename().string();
  std::vector<TProblemaPacote> problemas;
  {
    TAtalhos atalhos;
    atalhos.verificando_ = true;
    TColeta coleta(atalhos, false);
    std::error_code erro;
    std::string modelo = (fs::temp_directory_path(erro) / "ondrix-instalar-XXXXXX").string();
    if (erro || !::mkdtemp(modelo.data())) {
      atalhos.problemas_.push_back({nome, "Não foi possível criar uma pasta temporária: " + TextoDoSistema(errno), ""});
    } else {
      atalhos.pastaTemp_ = modelo + "/Temp/";
      std::vector<std::string> avisos;
      atalhos.limites_ = LerLimitesExtracao(PastaConfiguracao + ArquivoConfiguracao, avisos);
      TPlugIn plugin;
      plugin.Pacote = nome;
      plugin.SubPasta = "1/";
      atalhos.CarregarNoPlugIn(nome, caminho, plugin);
      fs::remove_all(modelo, erro);
    }
    problemas = std::move(atalhos.problemas_);
  }
  ProximoId = ids;
  return problemas;
}

void TAtalhos::CarregarDll(TSecao& secao, const std::string& arquivo, const std::string& pasta,
                           const std::string& pacote) {
  // A private handler: the shared DllHandler is for running entries.
  TDllHandler dll;
  dll.SetArquivo(pasta + arquivo);
  dll.Carregar();
  std::string nome, documento;
  size_t texto = 0;
  for (int32_t i = 0; dll.ObterLink(i, nome, documento); ++i) {
    if (i == LimiteEntradasPorBiblioteca) {
      MostrarMensagem(TTipoMensagem::Erro, "O plug-in " + dll.Arquivo + " lista mais de " +
                                               std::to_string(LimiteEntradasPorBiblioteca) + " entradas; só as " +
                                               std::to_string(LimiteEntradasPorBiblioteca) +
                                               " primeiras foram carregadas");
      break;
    }
    // Few entries with huge texts exhaust memory as surely as endless small ones.
    texto += nome.size() + documento.size();
    if (texto > LimiteTextoPorBiblioteca) {
      MostrarMensagem(TTipoMensagem::Erro, "O plug-in " + dll.Arquivo + " lista mais de " +
                                               std::to_string(LimiteTextoPorBiblioteca >> 20) +
                                               " MiB de nomes e documentação; só as " + std::to_string(i) +
                                               " primeiras entradas foram carregadas");
      break;
    }
    auto link = std::make_unique<TLink>();
    link->Nome = nome;
    link->Arquivo = arquivo;
    link->Documento = documento;
    link->Pacote = pacote;
    link->IndiceDll = i;
    link->EhDll = true;
    link->Pasta = pasta;
    Indice.Adicionar(*secao.AdicionarLink(std::move(link)), secao.Nome);
  }
}

void ExecutarLink(const TLink& link) {
  if (!link.EhDll) {
    if (!ConectorR) throw std::runtime_error("Não é possível executar: não está conectado ao R");
    ConectorR->SetWorkDir(link.Pasta);
    ConectorR->SourceFile(link.Arquivo);
    return;
  }
  if (!DllHandler) throw std::logic_error("DllHandler sem InicializarCatalogo");
  // What the library prints while it loads and runs goes to the output panel.
  TCapturaSaida captura;
  DllHandler->SetArquivo(link.Pasta + link.Arquivo);
  DllHandler->Carregar();
  DllHandler->EnviarConexao();
  DllHandler->Executar(link.IndiceDll);
}

TPlugIn* TPlugIns::Adicionar(std::unique_ptr<TPlugIn> plugin) {
  ++Contador;
  plugin->SubPasta = std::to_string(Contador) + "/";
  Itens.push_back(std::move(plugin));
  return Itens.back().get();
}

void InicializarCatalogo() {
  PlugIns = std::make_unique<TPlugIns>();
  DllHandler = std::make_unique<TDllHandler>();
}

void FinalizarCatalogo() {
  DllHandler.reset();
  PlugIns.reset();
}
