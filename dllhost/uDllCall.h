#pragma once
// Loads a native plug-in library and calls the four functions it may export
// (see ondrix_plugin.h for the contract plug-in authors build against).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The most entries one library may list: a GetLink that never answers false stops here.
constexpr int32_t LimiteEntradasPorBiblioteca = 10000;
// The most bytes of captions and documentation one library may list, all entries together.
constexpr size_t LimiteTextoPorBiblioteca = size_t{64} << 20;

class TDllHandler {
 public:
  void* Modulo = nullptr;  // handle of the last load, null before any
  std::string Arquivo;     // full path of the library

  void SetArquivo(const std::string& arquivo);
  // Loads Arquivo again (every call) and then EnviarWorkspace. Raises
  // "Não foi possível carregar plug-in" when the library cannot be loaded.
  void Carregar();
  // These two raise an error naming the export and the library when the export faults or
  // throws; the library stays loaded.
  // Get_Workspace(PastaWorkspace), when exported.
  void EnviarWorkspace();
  // Send_RConnection with the current ConectorR (null when not connected), when exported.
  // The plug-in gets it as an OndrixConectorR, valid until the next EnviarConexao.
  void EnviarConexao();
  // One guarded call of GetLink. False when GetLink is not exported, when the library says
  // so, or when the call fails (then an error box "Erro ao acessar " + Arquivo).
  bool ObterLink(int32_t indice, std::string& nome, std::string& documento);
  // Executa(indice). Raises "Não encontrado procedimento \"Executa()\"" when not exported,
  // and an error naming the library when Executa faults or throws.
  void Executar(int32_t indice);

 private:
  // Address of an export of the last load; null when absent or nothing is loaded.
  void* Procurar(const char* nome) const;
  // The error raised when an export faults or throws: names the export and the library.
  std::string FalhaEm(const char* exportacao, const std::string& descricao) const;
};

// The handler every run of a plug-in entry goes through; created by the catalogue module.
extern std::unique_ptr<TDllHandler> DllHandler;
