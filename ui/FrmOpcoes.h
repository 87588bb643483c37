#pragma once
// The options dialog of an entry, built from what its package declares: the "Padrão" tab holds
// the options, each "aba" a tab of its own, each "caixa" a titled box; "Executar" checks every
// field (the reason beside the field) before it closes, "Cancelar" closes with nothing.
#include <map>
#include <string>
#include <vector>

#include "OpcoesPacote.h"
#include "uFrmPadrao.h"

class QLabel;
class QPushButton;
struct TLink;

// A column of the active data set, as the column options filter them.
struct TColunaDisponivel {
  std::string Nome;
  bool Numerica = false;  // offered to "colunas=numérica"
  bool Agrupa = false;    // offered to "colunas=fator": factors, texts, logicals
};

class TFrmOpcoes : public TFrmPadrao {
  Q_OBJECT

 public:
  // `temDados` false: no data set is open; the column options say the example data will be
  // used and give R nothing (NULL, or character(0) for several).
  TFrmOpcoes(const std::vector<TOpcao>& opcoes, const std::string& titulo, std::vector<TColunaDisponivel> colunas,
             bool temDados, QWidget* parent = nullptr);
  ~TFrmOpcoes() override;

  // Fills the fields with `valores` (remembered ones, say); a value that no longer fits its
  // option, or is absent, leaves the declared default.
  void DefinirValores(const std::map<std::string, TValorR>& valores);
  void RestaurarPadroes();
  // Checks every field, showing each reason beside its field; true when all are good.
  bool Validar();
  // The fields' values in declaration order, each in the option's R type.
  TListaR Valores() const;

  QPushButton* BtnExecutar() const { return btnExecutar_; }
  QPushButton* BtnCancelar() const { return btnCancelar_; }
  QPushButton* BtnRestaurar() const { return btnRestaurar_; }
  // The field of an option ("Opcao_<nome>") and the label of its reason ("Motivo_<nome>").
  QWidget* Campo(const std::string& nome) const;
  QLabel* Motivo(const std::string& nome) const;

 protected:
  bool eventFilter(QObject* objeto, QEvent* evento) override;

 private:
  struct TCampo;
  void Montar();
  void Preencher(const TCampo& campo, const TValorR& valor);
  TValorR Valor(const TCampo& campo) const;
  std::string Verificar(const TCampo& campo) const;

  std::vector<TOpcao> opcoes_;
  std::vector<TColunaDisponivel> colunas_;
  bool temDados_;
  std::vector<TCampo> campos_;
  QPushButton* btnExecutar_ = nullptr;
  QPushButton* btnCancelar_ = nullptr;
  QPushButton* btnRestaurar_ = nullptr;
};
