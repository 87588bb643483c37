#include "ArquivoZip.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace {

std::string TextoErro(zip_error_t* erro) { return zip_error_strerror(erro); }

// The part after the last '/' or '\': stored folder names are dropped.
std::string_view NomeNu(std::string_view nome) {
  const auto barra = nome.find_last_of("/\\");
  return barra == std::string_view::npos ? nome : nome.substr(barra + 1);
}

class TDescritor {
 public:
  explicit TDescritor(int fd) : fd_(fd) {}
  ~TDescritor() {
    if (fd_ >= 0) ::close(fd_);
  }
  TDescritor(const TDescritor&) = delete;
  TDescritor& operator=(const TDescritor&) = delete;
  int get() const { return fd_; }
  int Fechar() {
    const int r = ::close(fd_);
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

// Opens a member's file for writing as a fresh regular file: whatever stood at that name is
// unlinked first, so a library another process has mapped keeps its pages (they belong to the
// old inode) and a link left in the folder is replaced instead of followed. A member that
// fails half-way is removed rather than left cut short.
class TGravacaoMembro {
 public:
  explicit TGravacaoMembro(std::string destino) : destino_(std::move(destino)) {}
  ~TGravacaoMembro() {
    if (criado_ && !concluido_) ::unlink(destino_.c_str());
  }
  TGravacaoMembro(const TGravacaoMembro&) = delete;
  TGravacaoMembro& operator=(const TGravacaoMembro&) = delete;

  // A descriptor, or -1 with errno set (a folder at that name, say).
  int Abrir() {
    ::unlink(destino_.c_str());
    const int fd = ::open(destino_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    criado_ = fd >= 0;
    return fd;
  }
  void Concluir() { concluido_ = true; }

 private:
  std::string destino_;
  bool criado_ = false;
  bool concluido_ = false;
};

std::runtime_error ErroGravacao(const std::string& caminho, int codigo) {
  return std::runtime_error("Não foi possível gravar " + caminho + ": " + std::strerror(codigo));
}

}  // namespace

struct TArquivoZip::Impl {
  std::string caminho;
  zip_t* zip = nullptr;  // null after a successful write, until the next use reopens it

  zip_t* Aberto() {
    if (zip) return zip;
    // Through a source so a system failure keeps its errno text ("Can't open file: ...").
    zip_error_t erro;
    zip_error_init(&erro);
    zip_source_t* fonte = zip_source_file_create(caminho.c_str(), 0, -1, &erro);
    if (!fonte) {
      std::string texto = TextoErro(&erro);
      zip_error_fini(&erro);
      throw std::runtime_error(texto);
    }
    zip = zip_open_from_source(fonte, 0, &erro);
    if (!zip) {
      zip_source_free(fonte);
      std::string texto = TextoErro(&erro);
      zip_error_fini(&erro);
      throw std::runtime_error(texto);
    }
    zip_error_fini(&erro);
    return zip;
  }
};

TArquivoZip::TArquivoZip(const std::string& caminho) : impl_(std::make_unique<Impl>()) {
  impl_->caminho = caminho;
  impl_->Aberto();
}

TArquivoZip::~TArquivoZip() {
  if (impl_->zip) zip_discard(impl_->zip);
}

void TArquivoZip::ExtrairTudo(const std::string& pasta) {
  zip_t* zip = impl_->Aberto();
  std::string base = pasta;
  if (!base.empty() && base.back() != '/') base += '/';

  const zip_int64_t total = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < total; ++i) {
    const char* armazenado = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
    if (!armazenado) throw std::runtime_error(zip_strerror(zip));
    const std::string_view nome = NomeNu(armazenado);
    if (nome.empty() || nome == "." || nome == "..") continue;  // folders, and names that leave the folder

    zip_file_t* membro = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    if (!membro) throw std::runtime_error(zip_strerror(zip));
    const std::string destino = base + std::string(nome);
    TGravacaoMembro gravacao(destino);
    TDescritor saida(gravacao.Abrir());
    if (saida.get() < 0) {
      const int codigo = errno;
      zip_fclose(membro);
      throw ErroGravacao(destino, codigo);
    }
    char bloco[64 * 1024];
    for (;;) {
      const zip_int64_t lidos = zip_fread(membro, bloco, sizeof bloco);
      if (lidos < 0) {
        std::string texto = zip_file_strerror(membro);
        zip_fclose(membro);
        throw std::runtime_error(texto);
      }
      if (lidos == 0) break;
      for (zip_int64_t escritos = 0; escritos < lidos;) {
        const ssize_t n = ::write(saida.get(), bloco + escritos, static_cast<size_t>(lidos - escritos));
        if (n < 0) {
          if (errno == EINTR) continue;
          const int codigo = errno;
          zip_fclose(membro);
          throw ErroGravacao(destino, codigo);
        }
        escritos += n;
      }
    }
    // A CRC mismatch is reported when the member is closed.
    const int fim = zip_fclose(membro);
    if (fim != 0) {
      zip_error_t erro;
      zip_error_init_with_code(&erro, fim);
      std::string texto = TextoErro(&erro);
      zip_error_fini(&erro);
      throw std::runtime_error(texto);
    }
    if (saida.Fechar() != 0) throw ErroGravacao(destino, errno);
    gravacao.Concluir();
  }
}

void TArquivoZip::Adicionar(const std::string& arquivo) {
  zip_t* zip = impl_->Aberto();
  // On this side only '/' separates folders; a '\' is part of the file's name.
  const auto barra = arquivo.rfind('/');
  const std::string membro = barra == std::string::npos ? arquivo : arquivo.substr(barra + 1);
  if (membro.empty()) throw std::runtime_error("Nome de arquivo vazio: " + arquivo);

  auto desfazer = [&] { zip_unchange_all(zip); };
  // The old member goes and the new one is appended, so it is also the last of its bare name
  // and wins when the package is unpacked flat.
  const zip_int64_t antigo = zip_name_locate(zip, membro.c_str(), 0);
  if (antigo >= 0 && zip_delete(zip, static_cast<zip_uint64_t>(antigo)) != 0) {
    std::string texto = zip_strerror(zip);
    desfazer();
    throw std::runtime_error(texto);
  }
  zip_source_t* fonte = zip_source_file(zip, arquivo.c_str(), 0, -1);
  if (!fonte) {
    std::string texto = zip_strerror(zip);
    desfazer();
    throw std::runtime_error(texto);
  }
  const zip_int64_t indice = zip_file_add(zip, membro.c_str(), fonte, 0);
  if (indice < 0) {
    std::string texto = zip_strerror(zip);
    zip_source_free(fonte);
    desfazer();
    throw std::runtime_error(texto);
  }
  if (zip_set_file_compression(zip, static_cast<zip_uint64_t>(indice), ZIP_CM_DEFLATE, 9) != 0) {
    std::string texto = zip_strerror(zip);
    desfazer();
    throw std::runtime_error(texto);
  }
  // zip_close writes a temporary file beside the archive and renames it over the old one.
  if (zip_close(zip) != 0) {
    std::string texto = zip_strerror(zip);
    desfazer();
    throw std::runtime_error(texto);
  }
  impl_->zip = nullptr;
}
