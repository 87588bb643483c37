/*
 * Exercises TArquivoZip on real archives: unpacking into a folder, adding files, and failing in
 * both directions. Each test builds its archive with EscreverZip in a fresh temporary folder,
 * calls the class, then judges what is on disk through Arvore, LerArquivo or LerZip. The rules
 * being held are that a member lands directly in the target under its last name, that existing
 * files are replaced and never written through, and that a failed addition leaves the archive byte
 * for byte as it was.
 */
#include "ArquivoZip.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

#include "Programa.h"
#include "Zip.h"
#include "Erros.h"

namespace fs = std::filesystem;

namespace {
// Every regular file below `raiz`, by path relative to it, with its contents.
std::map<std::string, std::string> Arvore(const std::string& raiz) {
  // Keyed by path, so the order in which the file system lists entries does not matter. Folders
  // are left out, so a caller that cares about stray empty ones must look for them separately.
  std::map<std::string, std::string> arquivos;
  for (const auto& e : fs::recursive_directory_iterator(raiz))
    if (e.is_regular_file()) arquivos[fs::relative(e.path(), raiz).string()] = LerArquivo(e.path().string());
  return arquivos;
}

}  // namespace

TEST(ArquivoZip, ExtraiTudoPeloNomeNuSemSairDaPasta) {
  TPastaTemporaria tmp;
  const std::string pacote = tmp.Caminho() + "p.zip";
  // Of these fourteen members eight must land. "../x" becomes "x" and "/abs/y" becomes "y", while
  // "../../..", "", ".", ".." and the two folder entries leave no usable last name and are skipped
  // without an error.
  EscreverZip(pacote, {
                          {"../x", "1"},
                          {"/abs/y", "2"},
                          {"a\\b", "3"},
                          {"a\\..\\z", "4"},
                          {"c:\\w\\v.txt", "5"},
                          {"docs/help.txt", "ajuda"},
                          {"../../..", "pontos"},
                          {"", "vazio"},
                          {".", "ponto"},
                          {"..", "dois pontos"},
                          {"dir/", ""},
                          {"dir/sub/", ""},
                          {"dir\\..", "dd"},
                          {"script.R", "plot(1)"},
                      });
  const std::string alvo = tmp.Caminho() + "alvo/";
  fs::create_directory(alvo);
  // Longer than the seven bytes of "plot(1)", so an overwrite that did not cut the file would
  // leave the old tail visible.
  EscreverArquivo(alvo + "script.R", "antigo, mais comprido que o novo");
  // No member has this name, so extraction must not clear the folder first.
  EscreverArquivo(alvo + "de-antes.txt", "fica");

  TArquivoZip(pacote).ExtrairTudo(alvo);

  // Only '/' separates folders: a '\' is part of the name here, so those land whole.
  const std::map<std::string, std::string> esperado = {
      {"p.zip", LerArquivo(pacote)},  {"alvo/x", "1"},         {"alvo/y", "2"},
      {"alvo/a\\b", "3"},             {"alvo/a\\..\\z", "4"},  {"alvo/c:\\w\\v.txt", "5"},
      {"alvo/dir\\..", "dd"},
      {"alvo/help.txt", "ajuda"},     {"alvo/script.R", "plot(1)"}, {"alvo/de-antes.txt", "fica"},
  };
  // The whole temporary folder is compared, not just the target: a "../x" that escaped would show
  // up as an extra "x" beside "p.zip".
  EXPECT_EQ(Arvore(tmp.Caminho()), esperado);
  // No folder was recreated either.
  for (const auto& e : fs::directory_iterator(alvo)) EXPECT_TRUE(e.is_regular_file()) << e.path();
}

TEST(ArquivoZip, LinkDeixadoNaPastaNaoLevaOMembroParaFora) {
  TPastaTemporaria tmp;
  const std::string pacote = tmp.Caminho() + "p.zip";
  EscreverZip(pacote, {{"x", "do pacote"}});
  EscreverArquivo(tmp.Caminho() + "fora.txt", "intacto");
  fs::create_directory(tmp.Caminho() + "alvo");
  // Opening alvo/x for writing would follow this link and change fora.txt; the extraction has to
  // replace the link itself with a regular file.
  fs::create_symlink(tmp.Caminho() + "fora.txt", tmp.Caminho() + "alvo/x");

  TArquivoZip(pacote).ExtrairTudo(tmp.Caminho() + "alvo/");
  EXPECT_EQ(LerArquivo(tmp.Caminho() + "fora.txt"), "intacto");
  EXPECT_FALSE(fs::is_symlink(tmp.Caminho() + "alvo/x"));
  EXPECT_EQ(LerArquivo(tmp.Caminho() + "alvo/x"), "do pacote");
}

// A library loaded by a running program is mapped from its file: extracting over it in place
// would change the pages under that program. The old file must stay as it was.
TEST(ArquivoZip, ExtrairSubstituiOArquivoSemEscreverPorCimaDele) {
  TPastaTemporaria tmp;
  const std::string pacote = tmp.Caminho() + "p.zip";
  EscreverZip(pacote, {{"plugin.so", "novo"}});
  const std::string alvo = tmp.Caminho() + "alvo/";
  fs::create_directory(alvo);
  EscreverArquivo(alvo + "plugin.so", "carregado");
  // A second name for the same inode stands in for the mapping. Writing in place would change what
  // "mapeado" reads, while putting a new file under the old name leaves it at "carregado".
  fs::create_hard_link(alvo + "plugin.so", tmp.Caminho() + "mapeado");

  TArquivoZip(pacote).ExtrairTudo(alvo);

  EXPECT_EQ(LerArquivo(alvo + "plugin.so"), "novo");
  EXPECT_EQ(LerArquivo(tmp.Caminho() + "mapeado"), "carregado");
  std::vector<std::string> nomes;
  for (const auto& e : fs::directory_iterator(alvo)) nomes.push_back(e.path().filename().string());
  EXPECT_EQ(nomes, std::vector<std::string>{"plugin.so"});  // no temporary left behind
}

TEST(ArquivoZip, MembroSobreUmaPastaLevantaEDeixaAPasta) {
  TPastaTemporaria tmp;
  const std::string pacote = tmp.Caminho() + "p.zip";
  EscreverZip(pacote, {{"x", "do pacote"}});
  const std::string alvo = tmp.Caminho() + "alvo/";
  fs::create_directories(alvo + "x");

  // The message has to carry the full path of the obstacle, so the user can tell which name was
  // blocked.
  EXPECT_NE(MensagemDoErro([&] { TArquivoZip(pacote).ExtrairTudo(alvo); }).find(alvo + "x"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(alvo + "x"));
  // Only the folder "x" may remain; a temporary file left by the failed replacement would make the
  // count 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(alvo), fs::directory_iterator()), 1);
}

TEST(ArquivoZip, ArquivoQueNaoAbreLevantaOTextoDaLibzip) {
  TPastaTemporaria tmp;
  EscreverArquivo(tmp.Caminho() + "lixo.zip", "isto não é um arquivo zip, só texto comprido o bastante");
  EscreverArquivo(tmp.Caminho() + "vazio.zip", "");
  // A Portuguese sentence, then libzip's and the system's own words in parentheses.
  struct Caso {
    const char* nome;
    const char* mensagem;
  };
  for (const Caso c : {Caso{"lixo.zip", "O arquivo não é um zip válido (Not a zip archive)"},
                       Caso{"nao-existe.zip", "Não foi possível abrir o arquivo: o arquivo ou a pasta não existe "
                                              "(Can't open file: No such file or directory)"},
                       Caso{"vazio.zip", "O arquivo não é um zip válido (Not a zip archive)"}}) {
    SCOPED_TRACE(c.nome);
    // Constructing the object is enough to raise the error; no member is asked for.
    EXPECT_EQ(MensagemDoErro([&] { TArquivoZip z(tmp.Caminho() + c.nome); }), c.mensagem);
  }
  // Only the presence of a message is required here, not its wording.
  EXPECT_NE(MensagemDoErro([&] { TArquivoZip z(tmp.Caminho()); }), "");  // a folder
}

TEST(ArquivoZip, MembroCorrompidoLevantaNaExtracao) {
  TPastaTemporaria tmp;
  const std::string pacote = tmp.Caminho() + "p.zip";
  const std::string conteudo = "conteudo-que-sera-corrompido-no-arquivo";
  // Stored without compression, because the text is searched for in the raw bytes below and
  // deflated data would not contain it.
  EscreverZip(pacote, {{"index", "[index]\npage=x\n"}, {"dados.txt", conteudo}}, /*comprimir=*/false);
  std::string bytes = LerArquivo(pacote);
  const auto onde = bytes.find(conteudo);
  ASSERT_NE(onde, std::string::npos);
  // One letter changes from 'c' to 'C' and no length does, so every offset stays right and the
  // archive still opens. Only the checksum taken while reading the member can notice.
  bytes[onde] = 'C';
  EscreverArquivo(pacote, bytes);

  fs::create_directory(tmp.Caminho() + "alvo");
  EXPECT_EQ(MensagemDoErro([&] { TArquivoZip(pacote).ExtrairTudo(tmp.Caminho() + "alvo/"); }),
            "O conteúdo de um membro não confere com a sua soma de verificação (CRC error)");
}

TEST(ArquivoZip, AdicionarGuardaPeloNomeNuComDeflateSubstituindo) {
  TPastaTemporaria tmp;
  const std::string pacote = tmp.Caminho() + "p.zip";
  // script.R comes first, so its replacement is seen to change position, and "sub/outro.R" shows
  // that untouched members keep their stored path.
  EscreverZip(pacote, {{"script.R", "velho"}, {"index", "[index]\n"}, {"sub/outro.R", "outro"}});
  fs::create_directory(tmp.Caminho() + "ed");
  EscreverArquivo(tmp.Caminho() + "ed/script.R", std::string(2000, 'a'));
  EscreverArquivo(tmp.Caminho() + "ed/novo.txt", "novo");

  TArquivoZip zip(pacote);
  // Stored as "script.R", without "ed/", which is why it replaces the member of that name.
  zip.Adicionar(tmp.Caminho() + "ed/script.R");
  zip.Adicionar(tmp.Caminho() + "ed/novo.txt");  // the same object writes a second time

  // LerZip returns members in index order, so this fixes the order too: the old script.R at index
  // 0 is gone and the new one follows the members that were kept.
  const std::vector<TMembro> esperado = {{"index", "[index]\n"},
                                         {"sub/outro.R", "outro"},
                                         {"script.R", std::string(2000, 'a')},
                                         {"novo.txt", "novo"}};
  EXPECT_EQ(LerZip(pacote), esperado);

  int codigo = 0;
  // Opened with libzip directly, since LerZip reports names and contents but not the compression
  // method.
  zip_t* z = zip_open(pacote.c_str(), ZIP_RDONLY, &codigo);
  ASSERT_TRUE(z);
  zip_stat_t st;
  ASSERT_EQ(zip_stat(z, "script.R", 0, &st), 0);
  EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
  // Two thousand equal letters deflate to a few dozen bytes at most, so the size confirms that the
  // data really was compressed.
  EXPECT_LT(st.comp_size, 100u);
  zip_discard(z);

  // What was added unpacks like the rest.
  fs::create_directory(tmp.Caminho() + "alvo");
  TArquivoZip(pacote).ExtrairTudo(tmp.Caminho() + "alvo/");
  EXPECT_EQ(LerArquivo(tmp.Caminho() + "alvo/script.R"), std::string(2000, 'a'));
}

TEST(ArquivoZip, AdicionarQueFalhaDeixaOArquivoComoEstava) {
  struct Caso {
    const char* descricao;
    // Prepares the failure; returns the file to add and where the archive then lies.
    std::function<std::pair<std::string, std::string>(const std::string& tmp)> preparar;
  };
  const Caso casos[] = {
      {"arquivo a adicionar não existe",
       [](const std::string& tmp) { return std::pair(tmp + "nao-existe.R", tmp + "pac/p.zip"); }},
      {"arquivo a adicionar é uma pasta",
       [](const std::string& tmp) {
         fs::create_directory(tmp + "script.R");
         return std::pair(tmp + "script.R", tmp + "pac/p.zip");
       }},
      {"a pasta do arquivo foi trocada de lugar",
       [](const std::string& tmp) {
         EscreverArquivo(tmp + "script.R", "novo");
         // `zip` was given the old path, which no longer leads anywhere, so the addition has no
         // place to write. The archive is then checked at its new place.
         fs::rename(tmp + "pac", tmp + "movida");
         return std::pair(tmp + "script.R", tmp + "movida/p.zip");
       }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.descricao);
    TPastaTemporaria tmp;
    fs::create_directory(tmp.Caminho() + "pac");
    // The archive already has a script.R, so an addition that removed the old member before
    // failing would be caught by the byte comparison.
    EscreverZip(tmp.Caminho() + "pac/p.zip", {{"script.R", "velho"}, {"index", "[index]\npage=x\n"}});
    const std::string antes = LerArquivo(tmp.Caminho() + "pac/p.zip");

    // Must come before `preparar`: the last case moves the folder away, and constructing
    // afterwards would throw outside the EXPECT_THROW.
    TArquivoZip zip(tmp.Caminho() + "pac/p.zip");
    const auto [arquivo, onde] = c.preparar(tmp.Caminho());
    EXPECT_THROW(zip.Adicionar(arquivo), std::runtime_error);
    EXPECT_EQ(LerArquivo(onde), antes);
    // Nothing left beside it either (no temporary file).
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(onde).parent_path()), fs::directory_iterator()), 1);
  }
}
