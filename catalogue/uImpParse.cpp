#include "uImpParse.h"

#include "uDllCall.h"

int32_t ProximoId = 0;
std::unique_ptr<TPlugIns> PlugIns;

std::string MaiusculasAscii(std::string texto) {
  for (char& c : texto)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return texto;
}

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
  const std::string chave = MaiusculasAscii(nome);
  for (const auto& secao : Itens)
    if (MaiusculasAscii(secao->Nome) == chave) return secao.get();
  return nullptr;
}

TSecao* TSecoes::Adicionar(std::unique_ptr<TSecao> secao) {
  Itens.push_back(std::move(secao));
  return Itens.back().get();
}

TAtalhos::TAtalhos() { ProximoId = 0; }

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
