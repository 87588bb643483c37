#include "CacheExtracao.h"
#include "DiretorioZip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <QCryptographicHash>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Programa.h"
#include "Zip.h"
#include "uDefOndrix.h"
#include "uImpParse.h"

namespace fs = std::filesystem;

namespace {

const std::vector<TMembro> Membros = {
    {"index", Indice("Modelos", "a.R", "name=Ajuste\nhint=a.txt\n")},
    {"a.R", "x <- 1\n"},
    {"docs/a.txt", "documentação\n"},
};

std::map<std::string, std::string> Arvore(const std::string& pasta) {
  std::map<std::string, std::string> arvore;
  for (const auto& e : fs::directory_iterator(pasta)) {
    const std::string nome = e.path().filename().string();
    if (e.is_symlink())
      arvore[nome] = "-> link";
    else if (e.is_directory())
      arvore[nome] = "/";
    else
      arvore[nome] = LerArquivo(e.path().string());
  }
  return arvore;
}

// The record of folder 1 read, changed by `mudar` and written back with a right checksum.
void MudarRegistro(const std::function<void(TRegistroExtracao&)>& mudar) {
  const int temp = ::open(PastaTemp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(temp, 0);
  auto r = TRegistroExtracao::Ler(temp, "1");
  ASSERT_TRUE(r);
  mudar(*r);
  EXPECT_TRUE(r->Gravar(temp, "1"));
  ::close(temp);
}

// `registro` with another format version in its first line, its checksum made right again.
std::string OutraVersao(std::string registro) {
  const size_t espaco = registro.find(' ');
  registro[espaco + 1] = static_cast<char>(registro[espaco + 1] - 1);
  registro.resize(registro.size() - 4);
  const uLong crc = ::crc32(0L, reinterpret_cast<const Bytef*>(registro.data()), static_cast<uInt>(registro.size()));
  for (int k = 0; k < 4; ++k) registro += static_cast<char>(crc >> (8 * k));
  return registro;
}

class CacheExtracao : public TProgramaTemporario {
 protected:
  void SetUp() override {
    EscreverZip(PastaPlugins + "a.zip", Membros);
    Carregar();
    ASSERT_TRUE(fs::is_regular_file(PastaTemp + "1.extracao"));
  }

  // A load as at a start of the program: the catalogue made again, numbered from 1.
  void Carregar() {
    InicializarCatalogo();
    TAtalhos atalhos;
    atalhos.Carregar();
    ids.clear();
    pastas.clear();
    for (const auto& s : atalhos.Secoes.Itens)
      for (const auto& l : s->Itens) ids.push_back(l->Id), pastas.push_back(l->Pasta);
  }

  // Whether the load that `passo` is followed by extracted the package again: a descriptor held
  // on a member keeps its inode alive, so a member written again has another one.
  bool ExtraiuDeNovo(const std::string& membro = "a.R") {
    const int fd = ::open((PastaTemp + "1/" + membro).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat antes {};
    if (fd >= 0) ::fstat(fd, &antes);
    Carregar();
    struct stat depois {};
    const bool existe = ::stat((PastaTemp + "1/" + membro).c_str(), &depois) == 0;
    if (fd >= 0) ::close(fd);
    return fd < 0 || !existe || antes.st_ino != depois.st_ino || antes.st_dev != depois.st_dev;
  }

  std::map<std::string, std::string> Esperada() const {
    return {{"index", Membros[0].second}, {"a.R", Membros[1].second}, {"a.txt", Membros[2].second}};
  }

  std::vector<int> ids;
  std::vector<std::string> pastas;
};

TEST_F(CacheExtracao, NadaMudouNadaEExtraido) {
  // What the program itself writes in the folder, and a file of an earlier run, stay as the full
  // load would leave them, and are no doubt.
  EscreverArquivo(PastaTemp + "1/doc.$$$", "página");
  EscreverArquivo(PastaTemp + "1/resultado.csv", "1,2");
  EXPECT_FALSE(ExtraiuDeNovo());
  auto esperada = Esperada();
  esperada["doc.$$$"] = "página";
  esperada["resultado.csv"] = "1,2";
  EXPECT_EQ(Arvore(PastaTemp + "1"), esperada);
  EXPECT_EQ(ids, std::vector<int>{1});
  EXPECT_EQ(pastas, std::vector<std::string>{PastaTemp + "1/"});
  EXPECT_TRUE(mensagens.caixas.empty());
  EXPECT_FALSE(ExtraiuDeNovo());  // and again
}

TEST_F(CacheExtracao, QualquerDuvidaExtraiDeNovo) {
  const std::string pasta = PastaTemp + "1/";
  const std::string registro = PastaTemp + "1.extracao";
  const std::string arquivo = PastaPlugins + "a.zip";
  auto manterTempos = [](const std::string& caminho, const std::function<void()>& mudar) {
    struct stat st {};
    ASSERT_EQ(::stat(caminho.c_str(), &st), 0);
    mudar();
    const timespec tempos[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, caminho.c_str(), tempos, 0), 0);
  };
  struct {
    const char* duvida;
    std::function<void()> fazer;
    const char* membro;  // watched for being written again
  } casos[] = {
      {"membro apagado", [&] { fs::remove(pasta + "a.txt"); }, "index"},
      {"membro truncado", [&] { fs::resize_file(pasta + "a.R", 2); }, "a.R"},
      {"membro do mesmo tamanho alterado, data de volta",
       [&] { manterTempos(pasta + "a.R", [&] { EscreverArquivo(pasta + "a.R", "y <- 2\n"); }); }, "a.R"},
      {"membro trocado por link",
       [&] {
         fs::remove(pasta + "a.R");
         fs::create_symlink(tmp.Caminho() + "fora.R", pasta + "a.R");
       },
       "index"},
      {"pacote regravado com o mesmo tamanho e a mesma data",
       [&] {
         manterTempos(arquivo, [&] {
           auto outros = Membros;
           outros[1].second = "z <- 9\n";
           EscreverZip(arquivo, outros);
         });
       },
       "a.R"},
      {"registro corrompido",
       [&] {
         std::string r = LerArquivo(registro);
         r[r.size() / 2] ^= 1;
         EscreverArquivo(registro, r);
       },
       "a.R"},
      {"registro cortado", [&] { fs::resize_file(registro, fs::file_size(registro) - 10); }, "a.R"},
      {"registro vazio", [&] { EscreverArquivo(registro, ""); }, "a.R"},
      {"registro cortado pela metade, no texto guardado",
       [&] { fs::resize_file(registro, fs::file_size(registro) / 2); }, "a.R"},
      {"texto guardado da documentação com um byte trocado",
       [&] {
         std::string r = LerArquivo(registro);
         r[r.size() - 8] ^= 0x40;
         EscreverArquivo(registro, r);
       },
       "a.R"},
      {"registro de um formato anterior", [&] { EscreverArquivo(registro, OutraVersao(LerArquivo(registro))); }, "a.R"},
      {"registro de outro dispositivo", [&] { MudarRegistro([](auto& r) { ++r.Identidade.Dispositivo; }); }, "a.R"},
      {"registro de outro inode", [&] { MudarRegistro([](auto& r) { ++r.Identidade.Inode; }); }, "a.R"},
      {"registro de outro tamanho", [&] { MudarRegistro([](auto& r) { ++r.Identidade.Tamanho; }); }, "a.R"},
      {"registro de outra data", [&] { MudarRegistro([](auto& r) { ++r.Identidade.Modificado; }); }, "a.R"},
      {"registro de outra mudança", [&] { MudarRegistro([](auto& r) { ++r.Identidade.Alterado; }); }, "a.R"},
      {"diretório central diferente, mesmo tamanho e datas",
       [&] { MudarRegistro([](auto& r) { r.Identidade.Resumo[0] = r.Identidade.Resumo[0] == '0' ? '1' : '0'; }); },
       "a.R"},
      {"registro sem o índice entre os membros",
       [&] { MudarRegistro([](auto& r) { std::erase_if(r.Membros, [](const auto& m) { return m.Nome == "index"; }); }); },
       "a.R"},
      {"registro de outro pacote", [&] { MudarRegistro([](auto& r) { r.Pacote = "b.zip"; }); }, "a.R"},
      {"registro apagado", [&] { fs::remove(registro); }, "a.R"},
      {"registro trocado por link", [&] {
         const std::string copia = tmp.Caminho() + "copia.extracao";
         fs::copy_file(registro, copia);
         fs::remove(registro);
         fs::create_symlink(copia, registro);
       }, "a.R"},
      {"limites mudados", [&] { EscreverArquivo(PastaConfiguracao + "ondrix.ini", "[extracao]\nmembro=100M\n"); }, "a.R"},
      {"pasta de extração trocada por link",
       [&] {
         fs::rename(PastaTemp + "1", tmp.Caminho() + "movida");
         fs::create_directory_symlink(tmp.Caminho() + "movida", PastaTemp + "1");
       },
       "index"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.duvida);
    c.fazer();
    EXPECT_TRUE(ExtraiuDeNovo(c.membro));
    // What is on disk is what a full extraction leaves: the archive's members, as they are now.
    auto esperada = Esperada();
    for (const auto& [nome, conteudo] : LerZip(arquivo)) esperada[fs::path(nome).filename().string()] = conteudo;
    EXPECT_EQ(Arvore(PastaTemp + "1"), esperada);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(PastaTemp + "1")));
    EXPECT_EQ(ids, std::vector<int>{1});
    EXPECT_TRUE(mensagens.caixas.empty()) << (mensagens.caixas.empty() ? "" : mensagens.Textos().front());
    // Once extracted again, an unchanged package is skipped again.
    EXPECT_FALSE(ExtraiuDeNovo(c.membro));
    // Back to the first state for the next case.
    fs::remove(PastaConfiguracao + "ondrix.ini");
    EscreverZip(arquivo, Membros);
    fs::remove_all(tmp.Caminho() + "movida");
    Carregar();
  }
}

TEST_F(CacheExtracao, NumeracaoDasPastasSegueOsPacotes) {
  // A package before it in the order takes its number: the record of folder 1 is another
  // package's, so both extract.
  EscreverZip(PastaPlugins + "0.zip", {{"index", Indice("Modelos", "b.R", "name=Antes\n")}, {"b.R", "b"}});
  Carregar();
  EXPECT_EQ(Arvore(PastaTemp + "1").count("b.R"), 1u);
  EXPECT_EQ(LerArquivo(PastaTemp + "2/a.R"), Membros[1].second);
  EXPECT_EQ(ids, (std::vector<int>{1, 2}));
  EXPECT_FALSE(ExtraiuDeNovo("b.R"));
}

TEST_F(CacheExtracao, PacoteQueFalhaNaoDeixaRegistro) {
  EscreverArquivo(PastaConfiguracao + "ondrix.ini", "[extracao]\nmembro=4\n");
  Carregar();  // a.R passes 4 bytes: the package fails, its folder goes
  EXPECT_FALSE(fs::exists(PastaTemp + "1"));
  EXPECT_FALSE(fs::exists(PastaTemp + "1.extracao"));
  ASSERT_EQ(mensagens.caixas.size(), 1u);
}

TEST_F(CacheExtracao, SomenteLeituraNaoGravaRegistro) {
  fs::remove(PastaTemp + "1.extracao");
  InicializarCatalogo();
  TAtalhos atalhos;
  atalhos.Acesso = TAcessoPasta::SomenteLeitura;
  atalhos.Carregar();
  EXPECT_FALSE(fs::exists(PastaTemp + "1.extracao"));
  EXPECT_EQ(atalhos.Secoes.Itens.size(), 1u);
}

// Everything a load gives the program: entries, sections, messages and the search index.
struct TCarga {
  std::vector<std::string> entradas;
  std::vector<TProblemaPacote> problemas;
  std::vector<std::string> busca;
  std::vector<std::vector<int32_t>> achados;
  bool operator==(const TCarga&) const = default;
};

const char* const Consultas[] = {"regressao", "MÉDIA", "ajuste", "gerado", "nativo", "&amp;", "x", "nada disso"};

TCarga Retrato(const TAtalhos& a) {
  TCarga c;
  for (const auto& s : a.Secoes.Itens)
    for (const auto& l : s->Itens) {
      std::string opcoes;
      for (const auto& o : l->Opcoes) opcoes += o.Nome + ",";
      c.entradas.push_back(s->Nome + "|" + std::to_string(l->Id) + "|" + l->Nome + "|" + l->Arquivo + "|" + l->Documento +
                           "|" + l->Pacote + "|" + l->Pasta + "|" + std::to_string(l->EhDll) + "|" +
                           std::to_string(l->IndiceDll) + "|" + opcoes + "|" + std::to_string(l->Requisitos.Pacotes.size()));
      const auto* e = a.Indice.Entrada(l->Id);
      c.busca.push_back(e ? (e->Nome + "|" + e->Secao + "|" + e->Texto + "|" + e->NomeDobrado + "|" + e->TextoDobrado)
                                .toStdString()
                          : "?");
    }
  c.problemas = a.Problemas();
  for (const char* q : Consultas) {
    c.achados.emplace_back();
    for (const auto& r : a.Indice.Procurar(QString::fromUtf8(q))) c.achados.back().push_back(r.Id);
  }
  return c;
}

class DerivadosDoRegistro : public TProgramaTemporario {
 protected:
  TCarga Carregar(bool recarregar = false) {
    InicializarCatalogo();
    TAtalhos primeira;
    if (recarregar) primeira.Carregar();
    TAtalhos atalhos;
    if (recarregar)
      atalhos.Recarregar();
    else
      atalhos.Carregar();
    return Retrato(atalhos);
  }
};

TEST_F(DerivadosDoRegistro, ASegundaPartidaEARecargaDaoOQueACargaCompletaDa) {
  const std::string html = "<html><body><h1>Regressão &amp; média</h1><p>Ajuste <b>li</b>near</p></body></html>";
  const std::vector<std::pair<std::string, std::vector<TMembro>>> pacotes = {
      {"a.zip", {{"index", Indice("Modelos", "a.R", "name=Regressão\nhint=a.html\n")}, {"a.R", "x"}, {"docs/a.html", html}}},
      // Declaration errors: the same messages each time.
      {"b.zip",
       {{"index", Indice("Modelos", "b.R", "name=Média\nhint=b.txt\n[opcao 1x]\ntipo=numero\n[opcao nivel]\ntipo=?\n")},
        {"b.R", "y"},
        {"b.txt", "média móvel"}}},
      // A documentation file no member is: the one in the folder now is read.
      {"c.zip", {{"index", Indice("Outros", "c.R", "name=Gerado\nhint=gerado.html\n")}, {"c.R", "z"}}},
      {"d.zip", {{"index", "[outra]\npage=x\n"}, {"d.R", "w"}}},
      {"e.zip", {{"index", Indice("Outros", "e.R", "name=Ponto\nhint=./e.html\n")}, {"e.R", "v"}, {"e.html", "<p>x</p>"}}},
      {"f.zip", {{"index", Indice("Nativos", "fixture.so", "name=ignorado\n")},
                 {"lib/fixture.so", LerArquivo(ONDRIX_PLUGIN_FIXTURE)}}},
  };
  for (const auto& [nome, membros] : pacotes) EscreverZip(PastaPlugins + nome, membros);
  const TCarga primeira = Carregar();
  EXPECT_FALSE(primeira.problemas.empty());
  const std::string gerado = PastaTemp + "3/gerado.html";
  ASSERT_TRUE(fs::is_directory(PastaTemp + "3"));
  EscreverArquivo(gerado, "<p>Texto gerado pelo script</p>");
  std::vector<TCarga> cargas;
  // What is kept: held descriptors show no member is written again.
  std::vector<std::pair<int, ino_t>> membros;
  for (const char* m : {"1/a.R", "1/a.html", "2/b.txt", "5/e.html", "6/fixture.so"}) {
    const int fd = ::open((PastaTemp + m).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0) << m;
    membros.emplace_back(fd, st.st_ino);
  }
  cargas.push_back(Carregar());
  cargas.push_back(Carregar(true));
  for (const auto& [fd, inode] : membros) {
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_nlink, 1u) << inode;  // still the member in the folder
    ::close(fd);
  }
  // The full load, with no record: every archive inflated again, the generated file left.
  for (const auto& e : fs::directory_iterator(PastaTemp))
    if (e.path().extension() == ".extracao") fs::remove(e.path());
  const TCarga completa = Carregar();
  EXPECT_EQ(cargas[0], completa);
  EXPECT_EQ(cargas[1], completa);
  // Not alike by being empty.
  EXPECT_GE(completa.entradas.size(), 5u);
  EXPECT_GE(completa.problemas.size(), 2u);
  EXPECT_EQ(std::count_if(completa.busca.begin(), completa.busca.end(),
                          [](const std::string& b) { return b.find("Texto gerado pelo script") != std::string::npos; }),
            1);
  EXPECT_EQ(completa.achados[0].size(), 1u);
}

TEST(IdentificarArquivo, ResumoDoDiretorioCentral) {
  TPastaTemporaria tmp;
  EscreverZip(tmp.Caminho() + "a.zip", {{"a", "1234"}});
  EscreverZip(tmp.Caminho() + "b.zip", {{"a", "5678"}});
  EscreverArquivo(tmp.Caminho() + "c.zip", "não é zip, nem tem o registro final");
  const auto a = IdentificarArquivo(tmp.Caminho() + "a.zip");
  const auto b = IdentificarArquivo(tmp.Caminho() + "b.zip");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Tamanho, b->Tamanho);
  EXPECT_NE(a->Resumo, b->Resumo);  // the CRC in the central directory differs
  EXPECT_FALSE(IdentificarArquivo(tmp.Caminho() + "c.zip"));
  // The hash covers the central directory to the end whether it lies in the last 64 KiB read
  // first or starts before them (thousands of members).
  std::vector<TMembro> muitos;
  for (int i = 0; i < 1500; ++i) muitos.push_back({"pasta/membro_com_um_nome_comprido_" + std::to_string(i), "x"});
  for (const auto& [nome, membros] : {std::pair<std::string, std::vector<TMembro>>{"poucos.zip", {{"a", "1234"}}},
                                      {"muitos.zip", muitos}}) {
    SCOPED_TRACE(nome);
    EscreverZip(tmp.Caminho() + nome, membros);
    const std::string bytes = LerArquivo(tmp.Caminho() + nome);
    ASSERT_EQ(bytes.compare(bytes.size() - 22, 4, "PK\5\6"), 0);  // no comment: the end record last
    const auto* fim = reinterpret_cast<const unsigned char*>(bytes.data() + bytes.size() - 22);
    const size_t inicio = fim[16] | fim[17] << 8 | fim[18] << 16 | static_cast<size_t>(fim[19]) << 24;
    EXPECT_EQ(nome == "muitos.zip", bytes.size() - inicio > 22 + 65535);
    const auto id = IdentificarArquivo(tmp.Caminho() + nome);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->Resumo, QCryptographicHash::hash(QByteArray::fromStdString(bytes.substr(inicio)),
                                                   QCryptographicHash::Sha256)
                              .toHex()
                              .toStdString());
  }
  EXPECT_FALSE(IdentificarArquivo(tmp.Caminho() + "nenhum.zip"));
  EXPECT_FALSE(IdentificarArquivo(tmp.Caminho()));
}

// The end record is looked for in the last few KiB first: wherever the comment puts it (inside
// them, at their first bytes with a Zip64 locator before them, across their start, far before
// them), and behind a record in the comment naming no directory of the file, it is the one a
// reading of the whole tail finds.
TEST(IdentificarArquivo, RegistroFinalAposQualquerComentario) {
  TPastaTemporaria tmp;
  EscreverZip(tmp.Caminho() + "base.zip", {{"a", std::string(6000, 'a')}, {"b", "1234"}}, false);
  const std::string base = LerArquivo(tmp.Caminho() + "base.zip");
  ASSERT_EQ(base.compare(base.size() - 22, 4, "PK\5\6"), 0);
  const std::string fimBase = base.substr(base.size() - 22);
  const auto* f = reinterpret_cast<const unsigned char*>(fimBase.data());
  const uint64_t inicio = U32(f + 16), tamanho = U32(f + 12);
  ASSERT_EQ(U16(f + 10), 2);
  auto numero = [](uint64_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
  };
  struct TCaso {
    size_t comentario;
    bool zip64;  // the count only in a Zip64 record (0xFFFF in the end record)
    bool falso;  // the comment ends in an end record naming a directory past the file
  };
  const TCaso casos[] = {{0, false, false},    {0, true, false},     {4054, true, false}, {4055, true, false},
                         {4074, true, false},  {4075, true, false},  {4074, false, false}, {4075, false, false},
                         {5000, true, false},  {100, false, true},   {4074, true, true},  {65515, true, false},
                         {65535, false, true}};
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::Message() << c.comentario << (c.zip64 ? " zip64" : "") << (c.falso ? " falso" : ""));
    std::string bytes = base.substr(0, base.size() - 22), fim = fimBase;
    if (c.zip64) {
      const uint64_t registro = bytes.size();
      bytes += numero(0x06064b50, 4) + numero(44, 8) + numero(45, 2) + numero(45, 2) + numero(0, 8) + numero(2, 8) +
               numero(2, 8) + numero(tamanho, 8) + numero(inicio, 8);
      bytes += numero(0x07064b50, 4) + numero(0, 4) + numero(registro, 8) + numero(1, 4);
      fim.replace(8, 4, "\xFF\xFF\xFF\xFF");
    }
    std::string comentario(c.comentario, 'c');
    if (c.falso)
      comentario.replace(c.comentario - 22, 22, "PK\5\6" + std::string(12, '\0') + numero(0xFFFFFFF0u, 4) + numero(0, 2));
    fim.replace(20, 2, numero(c.comentario, 2));
    bytes += fim + comentario;
    const std::string caminho = tmp.Caminho() + "caso.zip";
    EscreverArquivo(caminho, bytes);

    const int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string cauda;
    const auto d = LocalizarDiretorioCentral(fd, bytes.size(), &cauda);
    ::close(fd);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->inicio, inicio);
    EXPECT_EQ(d->tamanho, tamanho);
    EXPECT_EQ(d->entradas, 2u);
    ASSERT_LE(cauda.size(), bytes.size());
    EXPECT_EQ(cauda, bytes.substr(bytes.size() - cauda.size()));
    const auto id = IdentificarArquivo(caminho);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->Resumo, QCryptographicHash::hash(QByteArray::fromStdString(bytes.substr(inicio)),
                                                   QCryptographicHash::Sha256)
                              .toHex()
                              .toStdString());
  }
}

TEST(RegistroExtracao, IdaEVoltaENomesEstranhos) {
  TRegistroExtracao r;
  r.Pacote = "pacote com espaço.zip";
  r.Arquivo = "/x/y\nz.zip";
  r.Identidade = {1, 2, 3, 4, 5, std::string(64, 'a')};
  r.LimiteMembro = 6, r.LimitePacote = 7, r.LimiteRazao = 8;
  r.Membros = {{"a b\nc", 9, 10, 11}, {"\\x", 0, 0, 0}};
  r.Indice = std::string("[index]\0page=x\n", 15);
  r.Documento = TRegistroExtracao::TDocumento{"a b\nc", QString::fromUtf8("Regressão \xF0\x9F\x98\x80")};
  const std::string texto = r.Serializar();
  const auto volta = TRegistroExtracao::Desserializar(texto);
  ASSERT_TRUE(volta);
  EXPECT_EQ(volta->Pacote, r.Pacote);
  EXPECT_EQ(volta->Arquivo, r.Arquivo);
  EXPECT_EQ(volta->Identidade, r.Identidade);
  EXPECT_EQ(volta->Membros, r.Membros);
  EXPECT_EQ(volta->Indice, r.Indice);
  EXPECT_EQ(volta->Documento, r.Documento);
  // Nothing kept is nothing given back.
  TRegistroExtracao sem = r;
  sem.Indice.reset();
  sem.Documento.reset();
  const auto semVolta = TRegistroExtracao::Desserializar(sem.Serializar());
  ASSERT_TRUE(semVolta);
  EXPECT_FALSE(semVolta->Indice || semVolta->Documento);
  // Every single changed byte is caught.
  for (size_t i = 0; i < texto.size(); ++i) {
    std::string t = texto;
    t[i] = static_cast<char>(t[i] ^ 0x20);
    EXPECT_FALSE(TRegistroExtracao::Desserializar(t)) << i;
  }
  // A member name that would leave the folder is refused even with a right checksum.
  TRegistroExtracao fora = r;
  fora.Membros = {{"../fora", 1, 1, 1}};
  EXPECT_FALSE(TRegistroExtracao::Desserializar(fora.Serializar()));
}

}  // namespace
