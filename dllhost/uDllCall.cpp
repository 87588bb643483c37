#include "uDllCall.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CapturaSaida.h"
#include "GuardaFalhas.h"
#include "Mensagens.h"
#include "RCom.h"
#include "ondrix_plugin.h"
#include "uDefOndrix.h"

std::unique_ptr<TDllHandler> DllHandler;

namespace {

// The structure handed to Send_RConnection, and the connector it was made for. One for the
// process: a plug-in may keep the pointer until the next Send_RConnection, whichever handler
// sends it. The connector is checked against ConectorR on every call, so a structure outliving
// its connection fails its calls instead of reaching a released connector.
struct TPonteConector {
  OndrixConectorR estrutura{};
  TRConnector* conector = nullptr;
};
TPonteConector ponte;

// Cut to fit and always terminated; a cut never splits a UTF-8 sequence.
void CopiarErro(const std::string& texto, char* erro, size_t tamanho) {
  if (!erro || tamanho == 0) return;
  size_t n = std::min(texto.size(), tamanho - 1);
  if (n < texto.size())
    while (n > 0 && (static_cast<unsigned char>(texto[n]) & 0xC0) == 0x80) --n;
  std::memcpy(erro, texto.data(), n);
  erro[n] = '\0';
}

// Nothing may escape into the plug-in's C frames: every failure becomes 0 and its text.
template <typename F>
int32_t ChamarConector(void* contexto, const char* argumento, char* erro, size_t tamanho,
                       F&& operacao) {
  try {
    auto* p = static_cast<TPonteConector*>(contexto);
    if (p != &ponte || !p->conector || p->conector != ConectorR.get())
      throw std::runtime_error("Not connected to R");
    if (!argumento) throw std::runtime_error("NULL text passed to the R connection");
    // The connector's wait runs the program's events: none of that is the plug-in's to fail.
    TForaDaGuarda foraDaGuarda;
    TCapturaSaida::EntregarAtual();
    operacao(*p->conector, std::string(argumento));
    return 1;
  } catch (const TErroComandoR& e) {
    // The plug-in can act on R's own words; the connector's wrapper names only the command.
    CopiarErro(e.MensagemR(), erro, tamanho);
  } catch (const std::exception& e) {
    CopiarErro(e.what(), erro, tamanho);
  } catch (...) {
    CopiarErro("Unknown error in the R connection", erro, tamanho);
  }
  return 0;
}

extern "C" {
static int32_t ConectorExecute(void* contexto, const char* comando, char* erro, size_t tamanho) {
  return ChamarConector(contexto, comando, erro, tamanho,
                        [](TRConnector& r, const std::string& texto) { r.Execute(texto); });
}
static int32_t ConectorSetWorkDir(void* contexto, const char* pasta, char* erro, size_t tamanho) {
  return ChamarConector(contexto, pasta, erro, tamanho,
                        [](TRConnector& r, const std::string& texto) { r.SetWorkDir(texto); });
}
static int32_t ConectorSourceFile(void* contexto, const char* arquivo, char* erro, size_t tamanho) {
  return ChamarConector(contexto, arquivo, erro, tamanho,
                        [](TRConnector& r, const std::string& texto) { r.SourceFile(texto); });
}
}

// Why the file cannot be mapped whole, or empty when it can. The loader maps every loadable
// segment of a shared object and writes into the last page of each; a segment that reaches
// past the end of a cut file faults (SIGBUS) inside dlopen, where no guard can help. Anything
// that is not a 64-bit ELF file is left for dlopen to refuse.
std::string SegmentosForaDoArquivo(const std::string& caminho) {
  const int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string motivo;
  struct stat st {};
  Elf64_Ehdr cabecalho{};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      pread(fd, &cabecalho, sizeof cabecalho, 0) == static_cast<ssize_t>(sizeof cabecalho) &&
      std::memcmp(cabecalho.e_ident, ELFMAG, SELFMAG) == 0 && cabecalho.e_ident[EI_CLASS] == ELFCLASS64 &&
      cabecalho.e_phentsize == sizeof(Elf64_Phdr)) {
    const auto tamanho = static_cast<uint64_t>(st.st_size);
    for (uint16_t i = 0; i < cabecalho.e_phnum && motivo.empty(); ++i) {
      Elf64_Phdr segmento{};
      const uint64_t onde = cabecalho.e_phoff + uint64_t{i} * sizeof segmento;
      if (pread(fd, &segmento, sizeof segmento, static_cast<off_t>(onde)) != static_cast<ssize_t>(sizeof segmento))
        break;  // dlopen reports a header table it cannot read
      if (segmento.p_type == PT_LOAD &&
          (segmento.p_offset > tamanho || segmento.p_filesz > tamanho - segmento.p_offset))
        motivo = "segment " + std::to_string(i) + " ends past the end of the file (cut short?)";
    }
  }
  ::close(fd);
  return motivo;
}

}  // namespace

void TDllHandler::SetArquivo(const std::string& arquivo) { Arquivo = arquivo; }

void TDllHandler::Carregar() {
  // dlopen searches the system's library folders for a name without '/'; ours is a file.
  const std::string caminho = Arquivo.find('/') == std::string::npos ? "./" + Arquivo : Arquivo;
  if (const std::string motivo = SegmentosForaDoArquivo(caminho); !motivo.empty()) {
    std::fprintf(stderr, "ondrix: %s: %s\n", caminho.c_str(), motivo.c_str());
    throw std::runtime_error("Não foi possível carregar plug-in");
  }
  Modulo = dlopen(caminho.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!Modulo) {
    if (const char* motivo = dlerror()) std::fprintf(stderr, "ondrix: %s\n", motivo);
    throw std::runtime_error("Não foi possível carregar plug-in");
  }
  EnviarWorkspace();
}

void TDllHandler::EnviarWorkspace() {
  const auto getWorkspace = reinterpret_cast<OndrixGetWorkspaceFn>(Procurar("Get_Workspace"));
  if (!getWorkspace) return;
  const std::string pasta = PastaWorkspace;
  if (auto falha = Proteger([&] { getWorkspace(pasta.c_str()); }))
    throw std::runtime_error(FalhaEm("Get_Workspace", *falha));
}

void TDllHandler::EnviarConexao() {
  const auto enviar = reinterpret_cast<OndrixSendRConnectionFn>(Procurar("Send_RConnection"));
  if (!enviar) return;
  ponte.conector = ConectorR.get();
  ponte.estrutura = OndrixConectorR{ONDRIX_PLUGIN_API_VERSION, &ponte, ConectorExecute,
                                    ConectorSetWorkDir, ConectorSourceFile};
  const OndrixConectorR* conector = ponte.conector ? &ponte.estrutura : nullptr;
  if (auto falha = Proteger([&] { enviar(conector); }))
    throw std::runtime_error(FalhaEm("Send_RConnection", *falha));
}

bool TDllHandler::ObterLink(int32_t indice, std::string& nome, std::string& documento) {
  const auto getLink = reinterpret_cast<OndrixGetLinkFn>(Procurar("GetLink"));
  if (!getLink) return false;
  const char* textoNome = nullptr;
  const char* textoDoc = nullptr;
  uint8_t ok = 0;
  size_t tamanhoNome = 0;
  size_t tamanhoDoc = 0;
  const auto falha = Proteger([&] {
    getLink(indice, &textoNome, &textoDoc, &ok);
    // Measured under the guard, so a pointer into nowhere fails here like the call itself.
    tamanhoNome = textoNome ? std::strlen(textoNome) : 0;
    tamanhoDoc = textoDoc ? std::strlen(textoDoc) : 0;
  });
  if (falha) {
    std::fprintf(stderr, "ondrix: GetLink(%d) de %s: %s\n", static_cast<int>(indice),
                 Arquivo.c_str(), falha->c_str());
    nome.clear();
    documento.clear();
    MostrarMensagem(TTipoMensagem::Erro, "Erro ao acessar " + Arquivo);
    return false;
  }
  nome = textoNome ? std::string(textoNome, tamanhoNome) : std::string();
  documento = textoDoc ? std::string(textoDoc, tamanhoDoc) : std::string();
  return ok != 0;
}

void TDllHandler::Executar(int32_t indice) {
  const auto executa = reinterpret_cast<OndrixExecutaFn>(Procurar("Executa"));
  if (!executa) throw std::runtime_error("Não encontrado procedimento \"Executa()\"");
  if (auto falha = Proteger([&] { executa(indice); }))
    throw std::runtime_error(FalhaEm("Executa", *falha));
}

void* TDllHandler::Procurar(const char* nome) const {
  // dlsym with a null handle would search the whole program.
  if (!Modulo) return nullptr;
  return dlsym(Modulo, nome);
}

std::string TDllHandler::FalhaEm(const char* exportacao, const std::string& descricao) const {
  return std::string("Erro em ") + exportacao + "() de " + Arquivo + ": " + descricao;
}
