#include "LinhaComando.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ArquivoZip.h"
#include "LeitorIni.h"
#include "Mensagens.h"
#include "Texto.h"
#include "TextosSistema.h"
#include "uDefOndrix.h"
#include "uImpParse.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* Uso =
    "uso: ondrix [ARQUIVO-DE-DADOS]\n"
    "     ondrix --verificar PACOTE.zip...\n"
    "     ondrix --empacotar PASTA SAIDA.zip\n";

// Every message as one line after the archive's name.
class TMensagensEmLinhas : public IMensagens {
 public:
  TMensagensEmLinhas(std::ostream& saida, std::string nome) : saida_(saida), nome_(std::move(nome)) {
    DefinirMensagens(this);
  }
  ~TMensagensEmLinhas() override { DefinirMensagens(nullptr); }
  TMensagensEmLinhas(const TMensagensEmLinhas&) = delete;
  TMensagensEmLinhas& operator=(const TMensagensEmLinhas&) = delete;

  void Mostrar(TTipoMensagem, const std::string& texto) override {
    std::string linha = texto;
    for (char& c : linha)
      if (c == '\n' || c == '\r') c = ' ';
    saida_ << nome_ << ": " << linha << '\n';
    ++total;
  }
  int total = 0;

 private:
  std::ostream& saida_;
  std::string nome_;
};

// A fresh folder below the system's temporary folder, removed with everything in it (links
// are removed, never followed).
class TPastaVerificacao {
 public:
  TPastaVerificacao() {
    std::error_code erro;
    std::string modelo = (fs::temp_directory_path(erro) / "ondrix-verificar-XXXXXX").string();
    if (!erro && ::mkdtemp(modelo.data())) caminho_ = modelo + "/";
  }
  ~TPastaVerificacao() {
    std::error_code ignorado;
    if (!caminho_.empty()) fs::remove_all(caminho_, ignorado);
  }
  TPastaVerificacao(const TPastaVerificacao&) = delete;
  TPastaVerificacao& operator=(const TPastaVerificacao&) = delete;
  const std::string& Caminho() const { return caminho_; }

 private:
  std::string caminho_;
};

std::string ComBarraFinal(std::string pasta) {
  if (pasta.empty() || pasta.back() != '/') pasta += '/';
  return pasta;
}

bool ArquivoRegular(const std::string& caminho) {
  std::error_code erro;
  return fs::is_regular_file(caminho, erro);
}

// What a running program would show for the entries later: a script or a documentation file
// the package names but does not hold. A package that loaded without a word and gave no entry
// (a plug-in that lists none) is said too.
void ConferirEntradas(const TAtalhos& atalhos, bool houveMensagem) {
  size_t entradas = 0;
  for (const auto& secao : atalhos.Secoes.Itens)
    for (const auto& link : secao->Itens) {
      ++entradas;
      if (link->EhDll) continue;
      if (!ArquivoRegular(link->Pasta + link->Arquivo))
        MostrarMensagem(TTipoMensagem::Erro,
                        "O arquivo principal \"" + link->Arquivo + "\" (chave main) não está no pacote");
      if (!link->Documento.empty() && !ArquivoRegular(link->Pasta + link->Documento))
        MostrarMensagem(TTipoMensagem::Erro,
                        "O arquivo de documentação \"" + link->Documento + "\" (chave hint) não está no pacote");
    }
  if (entradas == 0 && !houveMensagem)
    MostrarMensagem(TTipoMensagem::Erro, "O pacote não tem nenhuma entrada para a barra lateral");
}

int VerificarUm(const std::string& arquivo, std::ostream& saida) {
  TMensagensEmLinhas mensagens(saida, arquivo);
  std::error_code erro;
  const fs::path absoluto = fs::absolute(arquivo, erro);
  if (erro || !ArquivoRegular(absoluto.string())) {
    MostrarMensagem(TTipoMensagem::Erro, "Arquivo não encontrado");
    return mensagens.total;
  }
  const std::string nome = absoluto.filename().string();
  if (!TemExtensao(nome, ".zip")) {
    MostrarMensagem(TTipoMensagem::Erro, "O nome não termina em .zip: o programa não o carregaria");
    return mensagens.total;
  }
  const TPastaVerificacao pasta;
  if (pasta.Caminho().empty()) {
    MostrarMensagem(TTipoMensagem::Erro, "Não foi possível criar uma pasta temporária: " + TextoDoSistema(errno));
    return mensagens.total;
  }
  // A program of its own in the temporary folder, whose only package is this archive.
  InicializarPastas(pasta.Caminho() + "ondrix");
  fs::create_directories(PastaPlugins, erro);
  if (!erro) fs::create_symlink(absoluto, PastaPlugins + nome, erro);
  if (erro) {
    MostrarMensagem(TTipoMensagem::Erro, "Não foi possível preparar a pasta temporária " + pasta.Caminho() + ": " +
                                             TextoDoSistema(erro.value()));
  } else {
    InicializarCatalogo();
    {
      TAtalhos atalhos;
      atalhos.Carregar();
      ConferirEntradas(atalhos, mensagens.total > 0);
    }
    FinalizarCatalogo();
  }
  FinalizarPastas();
  return mensagens.total;
}

}  // namespace

int VerificarPacotes(const char* const* arquivos, int quantos, std::ostream& saida) {
  int total = 0;
  for (int i = 0; i < quantos; ++i) total += VerificarUm(arquivos[i], saida);
  saida.flush();
  return total == 0 ? 0 : 1;
}

int EmpacotarPasta(const std::string& pasta, const std::string& saidaZip, std::ostream& saida, std::ostream& erros) {
  std::vector<std::string> problemas;
  std::vector<std::string> nomes;
  std::error_code erro;
  if (!fs::is_directory(pasta, erro)) {
    erros << pasta << ": não é uma pasta\n";
    return 1;
  }
  const fs::path destino = fs::absolute(saidaZip, erro);
  for (fs::directory_iterator it(pasta, erro), fim; !erro && it != fim; it.increment(erro)) {
    const std::string nome = it->path().filename().string();
    if (nome.starts_with('.')) continue;
    std::error_code e;
    if (fs::equivalent(it->path(), destino, e)) continue;  // the package being replaced
    if (it->is_directory(e))
      problemas.push_back("a subpasta \"" + nome +
                          "\": os membros de um pacote ficam todos numa pasta, sem subpastas");
    else if (it->is_regular_file(e))
      nomes.push_back(nome);
    else
      problemas.push_back("\"" + nome + "\" não é um arquivo comum");
  }
  if (erro) {
    erros << pasta << ": " << TextoDoSistema(erro.value()) << '\n';
    return 1;
  }
  std::sort(nomes.begin(), nomes.end());
  const auto contem = [&nomes](const std::string& n) { return std::binary_search(nomes.begin(), nomes.end(), n); };

  const std::string raiz = ComBarraFinal(pasta);
  if (!contem("index")) {
    problemas.insert(problemas.begin(), "não há arquivo index");
  } else {
    const TLeitorIni indice = TLeitorIni::DoArquivo(raiz + "index");
    if (indice.Ler("index", "page").empty()) problemas.insert(problemas.begin(), "index: Seção [index] não encontrada ou sem page");
    const std::string principal = indice.Ler("index", "main");
    if (principal.empty())
      problemas.push_back("index: a chave main de [index] está vazia");
    else if (!contem(principal))
      problemas.push_back("index: o arquivo principal \"" + principal + "\" (chave main) não está na pasta");
    const std::string dica = indice.Ler("index", "hint");
    if (!dica.empty() && !contem(dica))
      problemas.push_back("index: o arquivo de documentação \"" + dica + "\" (chave hint) não está na pasta");
  }
  if (!problemas.empty()) {
    for (const auto& p : problemas) erros << pasta << ": " << p << '\n';
    erros << saidaZip << ": não foi gravado\n";
    return 1;
  }
  // The index first, where a reader of the archive looks for it.
  std::vector<std::string> arquivos{raiz + "index"};
  for (const auto& n : nomes)
    if (n != "index") arquivos.push_back(raiz + n);
  try {
    TArquivoZip::Criar(saidaZip, arquivos);
  } catch (const std::exception& e) {
    erros << saidaZip << ": " << e.what() << '\n';
    return 1;
  }
  saida << saidaZip << ": " << arquivos.size() << (arquivos.size() == 1 ? " membro\n" : " membros\n");
  return 0;
}

std::optional<int> ExecutarLinhaDeComando(int argc, const char* const* argv, std::ostream& saida,
                                          std::ostream& erros) {
  if (argc < 2) return std::nullopt;
  const std::string_view opcao = argv[1];
  if (opcao == "--help" || opcao == "-h" || opcao == "--ajuda") {
    saida << Uso;
    return 0;
  }
  if (opcao == "--verificar") {
    if (argc < 3) {
      erros << Uso;
      return 2;
    }
    return VerificarPacotes(argv + 2, argc - 2, saida);
  }
  if (opcao == "--empacotar") {
    if (argc != 4) {
      erros << Uso;
      return 2;
    }
    return EmpacotarPasta(argv[2], argv[3], saida, erros);
  }
  return std::nullopt;
}
