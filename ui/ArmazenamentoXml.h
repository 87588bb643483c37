#pragma once
// The window-layout file: a small XML store of named values grouped by form name, under the
// root element "Configuration", and the form placement kept in it.
//
//   <Configuration>
//     <FrmPrincipal><Left>10</Left>...<MenuLateral.Width>198</MenuLateral.Width></FrmPrincipal>
//   </Configuration>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QByteArray;
class QWidget;

class TArmazenamentoXml {
 public:
  explicit TArmazenamentoXml(std::string arquivo);

  const std::string& Arquivo() const { return arquivo_; }

  // Reads the file. A missing, empty or malformed file leaves the store empty, so every form
  // takes its default layout; reading never raises.
  void Carregar();
  // Writes every value, replacing the file whole or not at all (GravarArquivo); a link at the
  // file's name is replaced, never written through. Whatever stands there that is not a layout
  // (the user's notes, a link to them) is first kept aside as <file>.bak (GuardarAParte), with
  // one message saying so. Raises std::runtime_error naming the file and the reason.
  void Salvar() const;
  // What Salvar writes.
  QByteArray Texto() const;

  std::optional<std::string> Ler(const std::string& forma, const std::string& chave) const;
  std::optional<int> LerInteiro(const std::string& forma, const std::string& chave) const;
  // "TRUE", "YES", "Y" and "FALSE", "NO", "N", in any letter case; anything else is no value.
  std::optional<bool> LerBooleano(const std::string& forma, const std::string& chave) const;

  // Form and key names must be XML names ("MenuLateral.Width" is one).
  void Escrever(const std::string& forma, const std::string& chave, const std::string& valor);
  void EscreverInteiro(const std::string& forma, const std::string& chave, int valor);
  void EscreverBooleano(const std::string& forma, const std::string& chave, bool valor);

  bool Vazio() const { return formas_.empty(); }

 private:
  using TValores = std::vector<std::pair<std::string, std::string>>;
  const TValores* Forma(const std::string& forma) const;

  std::string arquivo_;
  std::vector<std::pair<std::string, TValores>> formas_;  // in file order
};

// Form placement under the form's name: the normal frame position and size and whether
// maximised ("Left", "Top", "Width", "Height", "Maximized"), and for a window Qt's own record of
// its geometry ("Geometry", base64), which keeps the normal geometry of a maximised window.
void GravarPosicao(TArmazenamentoXml& armazenamento, const std::string& forma, const QWidget& janela);
// Restores a placement written by GravarPosicao, from "Geometry" when it is there and agrees
// with the fields (which a program knowing only them may have rewritten since), else from the
// fields. Returns false, leaving the window unmaximised, when there is none or it would not
// show on any screen.
bool RestaurarPosicao(const TArmazenamentoXml& armazenamento, const std::string& forma, QWidget& janela);
