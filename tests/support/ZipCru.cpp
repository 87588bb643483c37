#include "ZipCru.h"

#include <zlib.h>

#include <array>
#include <stdexcept>

namespace {

uint32_t Crc32(const std::string& dados) {
  static const auto tabela = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : dados) crc = tabela[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void U16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void U32(std::string& s, uint32_t v) {
  U16(s, v & 0xFFFF);
  U16(s, v >> 16);
}

// Raw deflate (no zlib header), as zip members hold it.
std::string Deflate(const std::string& dados) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  std::string saida(deflateBound(&z, static_cast<uLong>(dados.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.data()));
  z.avail_in = static_cast<uInt>(dados.size());
  z.next_out = reinterpret_cast<Bytef*>(saida.data());
  z.avail_out = static_cast<uInt>(saida.size());
  const int r = deflate(&z, Z_FINISH);
  saida.resize(z.total_out);
  deflateEnd(&z);
  if (r != Z_STREAM_END) throw std::runtime_error("deflate");
  return saida;
}

}  // namespace

std::string ZipCru(const std::vector<TMembroCru>& membros) {
  std::string arquivo, central;
  for (const auto& m : membros) {
    const uint32_t crc = Crc32(m.conteudo);
    const std::string guardado = m.deflate ? Deflate(m.conteudo) : m.conteudo;
    const auto tamanho = static_cast<uint32_t>(guardado.size());
    const auto inflado = static_cast<uint32_t>(m.declarado >= 0 ? m.declarado : static_cast<int64_t>(m.conteudo.size()));
    const uint16_t metodo = m.deflate ? 8 : m.metodo;
    const auto deslocamento = static_cast<uint32_t>(arquivo.size());

    U32(arquivo, 0x04034b50);
    U16(arquivo, 20);
    U16(arquivo, m.flags);
    U16(arquivo, metodo);
    U16(arquivo, 0);       // time
    U16(arquivo, 0x5821);  // date: 2024-01-01
    U32(arquivo, crc);
    U32(arquivo, tamanho);
    U32(arquivo, inflado);
    U16(arquivo, static_cast<uint32_t>(m.nome.size()));
    U16(arquivo, 0);
    arquivo += m.nome;
    arquivo += guardado;

    U32(central, 0x02014b50);
    U16(central, (3u << 8) | 20);  // made by Unix, so the mode in the attributes counts
    U16(central, 20);
    U16(central, m.flags);
    U16(central, metodo);
    U16(central, 0);
    U16(central, 0x5821);
    U32(central, crc);
    U32(central, tamanho);
    U32(central, inflado);
    U16(central, static_cast<uint32_t>(m.nome.size()));
    U16(central, 0);
    U16(central, 0);
    U16(central, 0);
    U16(central, 0);
    U32(central, m.modo << 16);
    U32(central, deslocamento);
    central += m.nome;
  }
  const auto inicioCentral = static_cast<uint32_t>(arquivo.size());
  arquivo += central;
  U32(arquivo, 0x06054b50);
  U16(arquivo, 0);
  U16(arquivo, 0);
  U16(arquivo, static_cast<uint32_t>(membros.size()));
  U16(arquivo, static_cast<uint32_t>(membros.size()));
  U32(arquivo, static_cast<uint32_t>(central.size()));
  U32(arquivo, inicioCentral);
  U16(arquivo, 0);
  return arquivo;
}

TMembroCru LinkCru(const std::string& nome, const std::string& alvo) {
  TMembroCru m{nome, alvo};
  m.modo = 0120777;
  return m;
}
