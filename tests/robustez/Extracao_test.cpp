// Extraction under pressure: packages that inflate without end, a disk that fills up, extraction
// folders that are links or cannot be made, names that are not what they claim to be. Each case
// ends in its one message (or loads), leaves nothing of a failed package behind, and the good
// package loaded after it loads as it would alone.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

#include "Arquivos.h"
#include "Erros.h"
#include "Fotografia.h"
#include "LimiteGravacao.h"
#include "MensagensGravadas.h"
#include "Programa.h"
#include "RCom.h"
#include "ZipCru.h"
#include "uDefOndrix.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t MiB = size_t{1} << 20;

// Bytes deflate cannot shrink.
std::string Ruido(size_t tamanho, uint32_t semente = 2463534242u) {
  std::string s(tamanho, '\0');
  uint32_t x = semente;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

TMembroCru Zeros(const std::string& nome, size_t tamanho, int64_t declarado = -1) {
  TMembroCru m{nome, std::string(tamanho, '\0')};
  m.deflate = true;
  m.declarado = declarado;
  return m;
}

// A deflated table of numbers, as a package's data would be.
TMembroCru Tabela(size_t tamanho) {
  std::string s = "x,y\n";
  uint32_t a = 7;
  while (s.size() < tamanho) {
    a = a * 1103515245u + 12345u;
    s += std::to_string(a >> 20) + "," + std::to_string((a >> 8) & 0xFFF) + "\n";
  }
  TMembroCru m{"dados.csv", s};
  m.deflate = true;
  return m;
}

std::string Bom() {
  return ZipCru({{"index", Indice("Boas", "bom.R", "name=Bom\n")}, {"bom.R", "cat('bom')\n"}});
}

std::string SemBarra(const std::string& pasta) { return pasta.substr(0, pasta.size() - 1); }

bool Existe(const std::string& caminho) { return fs::exists(fs::symlink_status(caminho)); }

std::string Ini() { return PastaAplicacao + "ondrix.ini"; }

std::string ComoAumentar(const std::string& linha) {
  return "; para aumentá-lo, escreva em " + Ini() + " a seção [extracao] com a linha " + linha;
}

// A tmpfs of our own, in a mount namespace of this process only (ctest runs each test in its own
// process), so nothing is left mounted whatever happens to the test. Needs root.
class TMontagem {
 public:
  static bool Possivel() {
    static const bool possivel = [] {
      return geteuid() == 0 && unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    return possivel;
  }
  TMontagem(const std::string& pasta, const std::string& opcoes) : pasta_(pasta) {
    fs::create_directories(pasta);
    if (mount("tmpfs", pasta.c_str(), "tmpfs", 0, opcoes.c_str()) != 0)
      throw std::runtime_error("mount " + pasta + ": " + std::strerror(errno));
  }
  void SoLeitura() {
    if (mount(nullptr, pasta_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      throw std::runtime_error("remount ro: " + std::string(std::strerror(errno)));
  }
  ~TMontagem() { umount2(pasta_.c_str(), MNT_DETACH); }

 private:
  std::string pasta_;
};

struct TCarga {
  std::vector<std::string> caixas;
  std::vector<std::string> entradas;
};

TCarga Carregar() {
  FinalizarCatalogo();
  InicializarCatalogo();
  TMensagensGravadas mensagens;
  TAtalhos atalhos;
  atalhos.Carregar();
  TCarga c;
  c.caixas = mensagens.Textos();
  for (auto e : Entradas(atalhos)) c.entradas.push_back(e);
  return c;
}

std::string Falhou(const std::string& pacote, const std::string& texto) {
  return "Não foi possível carregar plugin \"" + pacote + "\": " + texto;
}

}  // namespace

// Limits counted on the bytes that come out, whatever the archive declares; the settings file
// beside the program moves them.
TEST(Extracao, BombasDeDescompressaoParamNoLimiteENadaFica) {
  struct TCaso {
    const char* nome;
    std::string ini;  // [extracao] lines
    std::vector<TMembroCru> membros;
    std::function<std::string()> mensagem;  // empty text: the package loads
  };
  std::vector<TMembroCru> muitosPequenos;
  for (int i = 0; i < 40; ++i) muitosPequenos.push_back(Zeros("z" + std::to_string(i), MiB / 2));
  const std::vector<TCaso> casos = {
      {"membro", "membro=1M", {{"grande.bin", Ruido(MiB + 1)}},
       [] { return "O membro \"grande.bin\" passa de 1 MiB descompactado, o limite de um membro" + ComoAumentar("membro=2M"); }},
      {"membro-no-limite", "membro=1M", {{"grande.bin", Ruido(MiB)}}, [] { return std::string(); }},
      {"pacote", "pacote=2M", {{"a.bin", Ruido(800 * 1024, 1)}, {"b.bin", Ruido(800 * 1024, 2)}, {"c.bin", Ruido(800 * 1024, 3)}},
       [] {
         return "O pacote passa de 2 MiB descompactado (no membro \"c.bin\"), o limite de um pacote" +
                ComoAumentar("pacote=4M");
       }},
      {"razao", "razao=100", {Zeros("zeros.bin", 2 * MiB)},
       [] {
         return "O membro \"zeros.bin\" descompacta em mais de 100 vezes o que ocupa no zip, o limite de razão" +
                ComoAumentar("razao=200");
       }},
      // Small members shrink a thousandfold too; under the floor that is no sign of a bomb.
      {"razao-abaixo-do-piso", "razao=100", {Zeros("zeros.bin", MiB)}, [] { return std::string(); }},
      {"razao-aumentada", "razao=5000", {Zeros("zeros.bin", 4 * MiB)}, [] { return std::string(); }},
      // Each member under the floor, the package far past the ratio.
      {"razao-do-pacote", "razao=100", muitosPequenos,
       [] {
         return "O pacote descompacta em mais de 100 vezes o que ocupa no zip (no membro \"z32\"), o limite de razão" +
                ComoAumentar("razao=200");
       }},
      // The headers say 100 bytes: only the bytes that come out count.
      {"tamanho-declarado-mente", "membro=1M\nrazao=100000", {Zeros("mente.bin", 3 * MiB, 100)},
       [] { return "O membro \"mente.bin\" passa de 1 MiB descompactado, o limite de um membro" + ComoAumentar("membro=2M"); }},
      // The defaults leave real data alone: a table of numbers, a file of zeros under the floor.
      {"padroes", "", {Tabela(6 * MiB), Zeros("zeros.bin", MiB), {"r.bin", Ruido(3 * MiB)}}, [] { return std::string(); }},
      // Deflate's ceiling is about 1032 to 1: past the floor only data as uniform as this passes 1000.
      {"padroes-zeros", "", {Zeros("zeros.bin", 3 * MiB)},
       [] {
         return "O membro \"zeros.bin\" descompacta em mais de 1000 vezes o que ocupa no zip, o limite de razão" +
                ComoAumentar("razao=2000");
       }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TPastaTemporaria tmp;
    TPrograma programa(tmp.Caminho() + "prog/ondrix");
    EscreverArquivo(Ini(), "[extracao]\n" + c.ini + "\n");
    auto membros = c.membros;
    membros.push_back({"index", Indice("Bomba", "bomba.R")});
    membros.push_back({"bomba.R", "1"});
    EscreverArquivo(PastaPlugins + "a-bomba.zip", ZipCru(membros));
    EscreverArquivo(PastaPlugins + "b-bom.zip", Bom());

    // A second start finds what the first left and must come to the same.
    for (int vez = 0; vez < 2; ++vez) {
      const TCarga carga = Carregar();
      const std::string mensagem = c.mensagem();
      if (mensagem.empty()) {
        EXPECT_TRUE(carga.caixas.empty()) << carga.caixas[0];
        ASSERT_EQ(carga.entradas.size(), 2u);
        for (const auto& m : c.membros) EXPECT_EQ(LerArquivo(PastaTemp + "1/" + m.nome), m.conteudo) << m.nome;
      } else {
        EXPECT_EQ(carga.caixas, std::vector<std::string>{Falhou("a-bomba.zip", mensagem)});
        // Removed whole: no member written before the limit stays.
        EXPECT_FALSE(Existe(PastaTemp + "1"));
        ASSERT_EQ(carga.entradas.size(), 1u);
      }
      EXPECT_EQ(carga.entradas.back(), "Boas | Bom | bom.R |  | b-bom.zip | " + PastaTemp + "2/");
      EXPECT_EQ(LerArquivo(PastaTemp + "2/bom.R"), "cat('bom')\n");
    }
  }
}

TEST(Extracao, ConfiguracaoInvalidaDizQualEValeOPadrao) {
  TPastaTemporaria tmp;
  TPrograma programa(tmp.Caminho() + "prog/ondrix");
  EscreverArquivo(Ini(), "[Extracao]\nMembro=muito\npacote=0\nrazao=10M\n");
  EscreverArquivo(PastaPlugins + "a.zip", ZipCru({{"index", Indice("A", "a.R")}, {"r.bin", Ruido(2 * MiB)}}));
  const TCarga carga = Carregar();
  EXPECT_EQ(carga.caixas, std::vector<std::string>{"Valor inválido em " + Ini() +
                                                   ": [extracao] membro=muito; vale o padrão, 512 MiB.\n"
                                                   "Valor inválido em " + Ini() +
                                                   ": [extracao] pacote=0; vale o padrão, 2 GiB.\n"
                                                   "Valor inválido em " + Ini() +
                                                   ": [extracao] razao=10M; vale o padrão, 1000."});
  EXPECT_EQ(carga.entradas.size(), 1u);
}

// The disk fills up half-way through a package: the package goes whole, so the next ones (and
// the next start) find the space and the folders as if it had never been there.
TEST(Extracao, DiscoCheioNoMeioDoPacoteNaoDeixaResto) {
  struct TCaso {
    const char* nome;
    std::function<std::shared_ptr<void>()> preparar;  // null: not possible here
    std::vector<TMembroCru> membros;
    std::string motivo;
  };
  const std::vector<TCaso> casos = {
      {"arquivo-grande-demais",
       [] { return std::make_shared<TLimiteGravacao>(MiB); },
       {{"a.txt", "antes"}, {"grande.bin", Ruido(2 * MiB)}, {"z.txt", "depois"}},
       "o arquivo passa do tamanho máximo permitido (File too large)"},
      {"disco-cheio",
       []() -> std::shared_ptr<void> {
         if (!TMontagem::Possivel()) return nullptr;
         return std::make_shared<TMontagem>(PastaTemp, "size=2m");
       },
       {{"a.bin", Ruido(700 * 1024, 1)}, {"b.bin", Ruido(700 * 1024, 2)}, {"c.bin", Ruido(700 * 1024, 3)},
        {"d.bin", Ruido(700 * 1024, 4)}},
       "não há espaço livre no disco (No space left on device)"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TPastaTemporaria tmp;
    TPrograma programa(tmp.Caminho() + "prog/ondrix");
    auto membros = c.membros;
    membros.insert(membros.begin(), {"index", Indice("Cheio", "cheio.R")});
    EscreverArquivo(PastaPlugins + "a-cheio.zip", ZipCru(membros));
    EscreverArquivo(PastaPlugins + "b-bom.zip", Bom());
    const auto ambiente = c.preparar();
    if (!ambiente) {
      std::cout << "[ SKIPPED ] " << c.nome << ": montar um tmpfs pede root e CAP_SYS_ADMIN\n";
      continue;
    }
    std::optional<unsigned long long> livre;
    struct statvfs vfs {};
    if (statvfs(PastaTemp.c_str(), &vfs) == 0) livre = vfs.f_bavail;

    for (int vez = 0; vez < 2; ++vez) {
      const TCarga carga = Carregar();
      ASSERT_EQ(carga.caixas.size(), 1u);
      const std::string prefixo = Falhou("a-cheio.zip", "Não foi possível gravar " + PastaTemp + "1/");
      EXPECT_EQ(carga.caixas[0].rfind(prefixo, 0), 0u) << carga.caixas[0];
      EXPECT_EQ(carga.caixas[0].substr(carga.caixas[0].size() - c.motivo.size()), c.motivo) << carga.caixas[0];
      EXPECT_FALSE(Existe(PastaTemp + "1"));
      EXPECT_EQ(carga.entradas, std::vector<std::string>{"Boas | Bom | bom.R |  | b-bom.zip | " + PastaTemp + "2/"});
    }
    // All the space is back but for the good package's folder.
    if (livre && statvfs(PastaTemp.c_str(), &vfs) == 0) EXPECT_GE(vfs.f_bavail + 4, *livre);
  }
}

// What stands where an extraction folder goes is replaced by a real folder, never followed.
TEST(Extracao, PastaDeExtracaoQueEhLinkOuArquivoEhRefeita) {
  struct TCaso {
    const char* nome;
    std::function<void(const std::string& fora)> plantar;
  };
  const std::vector<TCaso> casos = {
      {"link-para-pasta", [](const std::string& fora) { fs::create_directory_symlink(fora, PastaTemp + "1"); }},
      {"link-para-arquivo", [](const std::string& fora) { fs::create_symlink(fora + "notas.txt", PastaTemp + "1"); }},
      {"link-pendente", [](const std::string& fora) { fs::create_directory_symlink(fora + "nao-existe", PastaTemp + "1"); }},
      {"link-relativo", [](const std::string&) { fs::create_directory_symlink("../../../fora", PastaTemp + "1"); }},
      {"arquivo", [](const std::string&) { EscreverArquivo(PastaTemp + "1", "não é pasta"); }},
      {"fifo", [](const std::string&) { ASSERT_EQ(mkfifo((PastaTemp + "1").c_str(), 0644), 0); }},
      {"temp-link-para-pasta",
       [](const std::string& fora) {
         fs::remove(PastaTemp);
         fs::create_directory_symlink(fora, SemBarra(PastaTemp));
       }},
      {"temp-arquivo",
       [](const std::string&) {
         fs::remove(PastaTemp);
         EscreverArquivo(SemBarra(PastaTemp), "não é pasta");
       }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TPastaTemporaria tmp;
    TPrograma programa(tmp.Caminho() + "prog/ondrix");
    // The user's folder a link points at, with names a package writes.
    const std::string fora = tmp.Caminho() + "fora/";
    fs::create_directories(fora + "1");
    EscreverArquivo(fora + "notas.txt", "do usuário");
    EscreverArquivo(fora + "index", "do usuário");
    EscreverArquivo(fora + "bom.R", "do usuário");
    EscreverArquivo(fora + "1/bom.R", "do usuário");
    fs::create_directories(PastaTemp);
    c.plantar(fora);
    const auto antes = Fotografia(fora);
    EscreverArquivo(PastaPlugins + "a.zip", Bom());

    const TCarga carga = Carregar();
    EXPECT_TRUE(carga.caixas.empty()) << carga.caixas[0];
    EXPECT_EQ(carga.entradas, std::vector<std::string>{"Boas | Bom | bom.R |  | a.zip | " + PastaTemp + "1/"});
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(SemBarra(PastaTemp))));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(PastaTemp + "1")));
    EXPECT_EQ(LerArquivo(PastaTemp + "1/bom.R"), "cat('bom')\n");
    EXPECT_EQ(Fotografia(fora), antes);
    EXPECT_FALSE(Existe(fora + "nao-existe"));
  }
}

// A folder that cannot be made is said once, with its name and the system's reason, however many
// packages needed it.
TEST(Extracao, PastaQueNaoPodeSerFeitaDaUmaMensagem) {
  if (!TMontagem::Possivel() && geteuid() == 0)
    GTEST_SKIP() << "como root, só um sistema de arquivos somente leitura impede gravar, e montar um pede CAP_SYS_ADMIN";
  struct TCaso {
    const char* nome;
    // Makes the folder unwritable; returns what undoes it and the folder the message names.
    std::function<std::pair<std::shared_ptr<void>, std::string>()> preparar;
  };
  auto somenteLeitura = [](const std::string& pasta, std::function<void()> encher) -> std::shared_ptr<void> {
    if (geteuid() != 0) {
      fs::create_directories(pasta);
      encher();
      fs::permissions(pasta, fs::perms::owner_read | fs::perms::owner_exec);
      return std::shared_ptr<void>(nullptr, [pasta](void*) { fs::permissions(pasta, fs::perms::owner_all); });
    }
    // The packages are written before the file system turns read-only.
    std::vector<std::pair<std::string, std::string>> guardados;
    for (const auto& e : fs::directory_iterator(PastaPlugins))
      if (e.is_regular_file()) guardados.emplace_back(e.path().string(), LerArquivo(e.path().string()));
    auto montagem = std::make_shared<TMontagem>(pasta, "size=4m");
    for (const auto& [caminho, bytes] : guardados) EscreverArquivo(caminho, bytes);
    encher();
    montagem->SoLeitura();
    return montagem;
  };
  const std::vector<TCaso> casos = {
      {"plugins-somente-leitura",
       [&] { return std::pair{somenteLeitura(SemBarra(PastaPlugins), [] {}), PastaTemp}; }},
      {"temp-somente-leitura", [&] { return std::pair{somenteLeitura(SemBarra(PastaTemp), [] {}), PastaTemp + "1/"}; }},
      // Folders of an earlier run are there, but nothing can be written in them.
      {"temp-somente-leitura-com-pastas",
       [&] {
         return std::pair{somenteLeitura(SemBarra(PastaTemp),
                                         [] {
                                           for (const char* n : {"1", "2", "3"}) {
                                             fs::create_directories(PastaTemp + n);
                                             EscreverArquivo(PastaTemp + n + "/index", Indice("Velha", "v.R"));
                                           }
                                         }),
                          PastaTemp + "1/"};
       }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TPastaTemporaria tmp;
    TPrograma programa(tmp.Caminho() + "prog/ondrix");
    for (const char* p : {"a.zip", "b.zip", "c.zip"}) EscreverArquivo(PastaPlugins + p, Bom());
    const auto [ambiente, pasta] = c.preparar();
    const char* motivo = geteuid() == 0 ? "o sistema de arquivos é somente leitura (Read-only file system)"
                                        : "permissão negada (Permission denied)";

    const TCarga carga = Carregar();
    EXPECT_EQ(carga.caixas, std::vector<std::string>{"Não foi possível criar ou gravar a pasta de extração " + pasta +
                                                     ": " + motivo +
                                                     ".\nNão foram carregados os pacotes \"a.zip\", \"b.zip\", \"c.zip\"."});
    EXPECT_TRUE(carga.entradas.empty());
  }
}

// Names flagged as UTF-8 that are not: read as CP437 like unflagged names, not a refused package.
TEST(Extracao, NomeMarcadoUtf8QueNaoEhUtf8EhLidoComoCp437) {
  struct TCaso {
    std::string armazenado;
    uint16_t flags;
    std::string extraido;
  };
  const std::vector<TCaso> casos = {
      {"\xff\xfe-x.txt", 0x0800, "\u00a0\u25a0-x.txt"},
      {"caf\xe9.txt", 0x0800, "caf\u0398.txt"},
      {"fim-cortado\xc3", 0x0800, "fim-cortado\u251c"},  // a sequence cut short
      {"a\xe2\x82.txt", 0x0800, "a\u0393\u00e9.txt"},
      // Well formed but not UTF-8 (overlong '/', a surrogate, past U+10FFFF): libzip reads such
      // bytes as UTF-8 when unflagged too, so they stay as they are; none holds a '/'.
      {"\xc0\xaf.txt", 0x0800, "\xc0\xaf.txt"},
      {"\xed\xa0\x80.txt", 0x0800, "\xed\xa0\x80.txt"},
      {"a\xf5\x80\x80\x80.txt", 0x0800, "a\xf5\x80\x80\x80.txt"},
      {"ação.txt", 0x0800, "ação.txt"},                            // flagged and true: as it is
      {"\x80\x81.txt", 0, "\u00c7\u00fc.txt"},                     // not flagged: CP437 as always
  };
  TPastaTemporaria tmp;
  TPrograma programa(tmp.Caminho() + "prog/ondrix");
  std::vector<TMembroCru> membros;
  for (size_t i = 0; i < casos.size(); ++i) {
    TMembroCru m{casos[i].armazenado, "conteudo " + std::to_string(i)};
    m.flags = casos[i].flags;
    membros.push_back(m);
  }
  TMembroCru indice{"index", Indice("Nomes", "n.R")};
  indice.flags = 0x0800;
  membros.push_back(indice);
  EscreverArquivo(PastaPlugins + "a.zip", ZipCru(membros));

  const TCarga carga = Carregar();
  EXPECT_TRUE(carga.caixas.empty()) << carga.caixas[0];
  EXPECT_EQ(carga.entradas.size(), 1u);
  size_t arquivos = 0;
  for (auto _ : fs::directory_iterator(PastaTemp + "1")) ++arquivos;
  EXPECT_EQ(arquivos, casos.size() + 1);
  for (size_t i = 0; i < casos.size(); ++i)
    EXPECT_EQ(LerArquivo(PastaTemp + "1/" + casos[i].extraido), "conteudo " + std::to_string(i)) << casos[i].extraido;
}

// libzip's and the system's English words come after a Portuguese sentence.
TEST(Extracao, MensagensDaLibzipEmPortuguesComOOriginal) {
  const std::string bom = ZipCru({{"index", Indice("P", "p.R")}, {"p.R", "1"}});
  TMembroCru cifrado{"index", Indice("Cifrado", "c.R")};
  cifrado.flags = 1;
  TMembroCru metodo{"index", Indice("Metodo", "x.R")};
  metodo.metodo = 77;
  TMembroCru crc{"index", Indice("Crc", "x.R")};
  std::string comCrcErrado = ZipCru({crc});
  comCrcErrado[comCrcErrado.find("page=Crc")] = 'P';
  TMembroCru deflate = Zeros("index", 4096);
  std::string deflateErrado = ZipCru({deflate});
  deflateErrado[30 + 5 + 2] ^= 0x55;  // inside the deflate stream, after the name "index"

  struct TCaso {
    const char* pacote;
    std::string bytes;
    std::string mensagem;
  };
  const std::vector<TCaso> casos = {
      {"a-nao-zip.zip", std::string(200, 'x'), "O arquivo não é um zip válido (Not a zip archive)"},
      {"b-vazio.zip", "", "O arquivo não é um zip válido (Not a zip archive)"},
      {"c-sem-central.zip", bom.substr(0, bom.size() - 22), "O arquivo não é um zip válido (Not a zip archive)"},
      {"d-cifrado.zip", ZipCru({cifrado}), "Um membro é cifrado e não há senha (No password provided)"},
      {"e-metodo.zip", ZipCru({metodo}),
       "O método de compressão de um membro não é suportado (Compression method not supported)"},
      {"f-crc.zip", comCrcErrado, "O conteúdo de um membro não confere com a sua soma de verificação (CRC error)"},
      {"g-deflate.zip", deflateErrado, "Os dados compactados estão corrompidos (Zlib error: data error)"},
  };
  TPastaTemporaria tmp;
  TPrograma programa(tmp.Caminho() + "prog/ondrix");
  std::vector<std::string> esperadas;
  for (const auto& c : casos) {
    EscreverArquivo(PastaPlugins + c.pacote, c.bytes);
    esperadas.push_back(Falhou(c.pacote, c.mensagem));
  }
  EXPECT_EQ(Carregar().caixas, esperadas);
}

// On this system a '\' is a character of a name: a program folder or a main that holds one is
// that folder or file, never a look-alike with '/' in its place.
TEST(Extracao, BarraInvertidaEhParteDoNomeDaPastaEDoMain) {
  struct TCaso {
    const char* nome;
    std::string programa;  // the program's folder below the test's folder
    std::string main;
  };
  const std::vector<TCaso> casos = {
      {"pasta-do-programa", "x\\y/", "s.R"},
      {"main", "prog/", "a\\b.R"},
      {"os-dois", "x\\y/", "a\\b.R"},
  };
  auto comBarras = [](std::string s) {
    for (char& c : s)
      if (c == '\\') c = '/';
    return s;
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TPastaTemporaria tmp;
    const std::string raiz = tmp.Caminho() + c.programa;
    TPrograma programa(raiz + "ondrix");
    auto script = [&](const std::string& quem) { return "writeLines('" + quem + "', 'quem.txt')\n"; };
    // The look-alikes: the same path with '/' for every '\', each with a script of its own.
    std::vector<std::string> sosias;
    for (const auto& s : {comBarras(raiz + "plugins/Temp/1/" + c.main), raiz + "plugins/Temp/1/" + comBarras(c.main)})
      if (s != raiz + "plugins/Temp/1/" + c.main) sosias.push_back(s);
    for (const auto& s : sosias) {
      fs::create_directories(fs::path(s).parent_path());
      EscreverArquivo(s, script("sósia"));
    }
    std::vector<TMembroCru> membros = {{"index", Indice("Barras", c.main)}, {c.main, script("certo")}};
    if (comBarras(c.main) != c.main) membros.push_back({comBarras(c.main), script("membro com pasta")});
    EscreverArquivo(PastaPlugins + "p.zip", ZipCru(membros));

    TMensagensGravadas mensagens;
    TAtalhos atalhos;
    atalhos.Carregar();
    ASSERT_TRUE(mensagens.caixas.empty()) << mensagens.Textos()[0];
    ASSERT_EQ(Entradas(atalhos), std::vector<std::string>{"Barras | noname | " + c.main + " |  | p.zip | " + PastaTemp + "1/"});
    EXPECT_EQ(LerArquivo(PastaTemp + "1/" + c.main), script("certo"));

    ConectorR = std::make_unique<TRConnector>();
    EXPECT_EQ(ConectorR->WorkDir, raiz);
    ConectorR->Execute("writeLines(getwd(), 'wd.txt')");
    EXPECT_EQ(LerArquivo(raiz + "wd.txt"), raiz.substr(0, raiz.size() - 1) + "\n");

    const TLink& link = *atalhos.Secoes.Itens.at(0)->Itens.at(0);
    EXPECT_EQ(MensagemDoErro([&] { ExecutarLink(link); }), "");
    EXPECT_EQ(LerArquivo(PastaTemp + "1/quem.txt"), "certo\n");
    for (const auto& s : sosias)
      EXPECT_FALSE(Existe(fs::path(s).parent_path().string() + "/quem.txt")) << s;
    ConectorR.reset();
  }
}
