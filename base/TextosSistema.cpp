#include "TextosSistema.h"

#include <cerrno>
#include <cstring>

std::string FraseDoSistema(int codigo) {
  switch (codigo) {
    case ENOENT: return "o arquivo ou a pasta não existe";
    case ENOTDIR: return "uma parte do caminho não é uma pasta";
    case EISDIR: return "há uma pasta com esse nome";
    case EEXIST: return "já existe um arquivo com esse nome";
    case ENOTEMPTY: return "a pasta não está vazia";
    case EACCES: return "permissão negada";
    case EPERM: return "operação não permitida";
    case EROFS: return "o sistema de arquivos é somente leitura";
    case ENOSPC: return "não há espaço livre no disco";
    case EDQUOT: return "a cota de disco acabou";
    case EFBIG: return "o arquivo passa do tamanho máximo permitido";
    case EIO: return "erro de entrada e saída no disco";
    case ENAMETOOLONG: return "o nome é comprido demais";
    case ELOOP: return "o caminho é um link simbólico, que não é seguido";
    case EMFILE:
    case ENFILE: return "há arquivos abertos demais";
    case ENOMEM: return "falta memória";
    case ETXTBSY: return "o arquivo está em uso";
    case EBUSY: return "o recurso está ocupado";
    case EINVAL: return "argumento inválido";
    case EXDEV: return "os caminhos estão em sistemas de arquivos diferentes";
    default: return "erro do sistema";
  }
}

std::string TextoDoSistema(int codigo) { return FraseDoSistema(codigo) + " (" + std::strerror(codigo) + ")"; }

std::string ComMaiuscula(std::string frase) {
  if (!frase.empty() && frase[0] >= 'a' && frase[0] <= 'z') frase[0] = static_cast<char>(frase[0] - 'a' + 'A');
  return frase;
}
