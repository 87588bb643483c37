#pragma once
// What a script package declares beside its script in the index: the options its dialog asks
// for ([opcao <nome>] sections, in file order) and what it needs of R ([requisitos]). Plain
// C++: the dialog in ui/ reads this, the values travel as ValoresR.
#include <optional>
#include <string>
#include <vector>

#include "ValoresR.h"

class TLeitorIni;

enum class TTipoOpcao { Coluna, Numero, Inteiro, Escolha, SimNao, Texto, Arquivo };
// Which columns of the active data set a column option offers.
enum class TTipoColuna { Numerica, Fator, Qualquer };

struct TOpcao {
  std::string Nome;    // a valid R name: the item's name in the list `opcoes`
  std::string Rotulo;  // the field's label (the name when absent)
  std::string Ajuda;   // its tooltip
  std::string Caixa;   // a titled box the field goes in, or none
  std::string Aba;     // a tab of its own beside "Padrão", or none
  TTipoOpcao Tipo = TTipoOpcao::Texto;
  TValorR Padrao;      // the declared default, already of the type the option gives R

  TTipoColuna Colunas = TTipoColuna::Qualquer;  // Coluna
  bool Varias = false;                          // Coluna: several columns
  bool Obrigatoria = false;                     // Coluna, Texto, Arquivo: may not stay empty
  std::optional<double> Minimo, Maximo;         // Numero, Inteiro
  std::optional<double> Passo;                  // Numero, Inteiro: what the arrow keys add
  std::vector<std::string> Valores, Rotulos;    // Escolha (Rotulos as many as Valores)
  bool Botoes = true;                           // Escolha: radio buttons, else a combo box
  std::string Filtro;                           // Arquivo: the file dialog's filter
};

struct TRequisitoPacote {
  std::string Nome;
  std::string Versao;  // minimum, or empty
  bool operator==(const TRequisitoPacote&) const = default;
};

struct TRequisitos {
  std::vector<TRequisitoPacote> Pacotes;
  std::string VersaoR;  // minimum, or empty
  bool Vazio() const { return Pacotes.empty() && VersaoR.empty(); }
};

struct TDeclaracao {
  std::vector<TOpcao> Opcoes;  // empty when any option was malformed
  TRequisitos Requisitos;      // empty when malformed
  std::vector<std::string> ErrosOpcoes, ErrosRequisitos;  // "[opcao x] chave: why", in file order
  bool Declarou = false;       // the index has an option section or [requisitos]
};

// Reads the declaration of an index. Never raises: what is malformed is in the Erros lists.
TDeclaracao LerDeclaracao(const TLeitorIni& indice);

// Whether `valor` (remembered from an earlier run, say) is one this option can take.
bool ValorCabe(const TOpcao& opcao, const TValorR& valor);

// A value typed by a person: "0.95" or "0,95"; nothing when it is not a finite number.
std::optional<double> LerNumero(const std::string& texto);
// R's order of versions ("1.10" after "1.9", "1.0" before "1.0.0"); -1, 0, 1.
int CompararVersoes(const std::string& a, const std::string& b);

// The requirement check in R, fast: no package is loaded, only the installed descriptions read.
// R code giving a character vector: R's version, then each package's installed version or NA.
std::string ConsultaRequisitos(const TRequisitos& requisitos);

struct TEstadoRequisito {
  std::string Descricao;  // "R >= 4.1.0", "pacote car (>= 3.0)"
  bool Pacote = false;
  std::string Nome;       // the package's name
  std::optional<std::string> Instalada;  // the version found, or none
  bool Atendido = false;
};
// What ConsultaRequisitos' answer says of each requirement, R first. Raises std::runtime_error
// when the answer does not have the query's shape.
std::vector<TEstadoRequisito> AvaliarRequisitos(const TRequisitos& requisitos,
                                                const std::vector<std::optional<std::string>>& resposta);
// What a requirement needs said of it in a list: "R >= 4.1.0: atendido (4.2.2)".
std::string TextoEstado(const TEstadoRequisito& estado);
