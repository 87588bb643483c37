#pragma once
// A table, heading or paragraph that ondrix_tabela / ondrix_titulo / ondrix_texto sent from R on
// an Rserve, as the QAP1 value R gave (the same list the local host's native routine reads),
// made into the piece the results take. No Qt.
#include <cstdint>

#include "Estruturado.h"
#include "Qap.h"

// `tipo` as in protocolo::TTipoEstruturado. A heading or paragraph: one string. A table: the
// list (title, note, row header, column names, row names or NULL, kinds, texts, values), the
// cells column after column, kinds 1 number, 2 integer, 3 text, 4 logical, 5 NA. Raises
// std::runtime_error naming what is wrong when the value is not so, or is outside the bounds
// the local host's frames keep.
protocolo::TBlocoEstruturado PecaDoServidor(int32_t tipo, const qap::TValor& dados);
