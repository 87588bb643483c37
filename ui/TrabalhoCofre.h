#pragma once
// qtkeychain (and libsecret through it) lives in libondrix_cofre.so beside the program, loaded
// with the first password read or kept: a window that never asks the store does not map it.
#include <QString>
#include <functional>

class QObject;

// What the store answered, in our own terms (the library maps qtkeychain's errors to these).
enum class TRespostaCofre : int { Ok, NaoAchada, Recusada, SemCofre, Outra };
enum class TPedidoCofre : int { Ler, Gravar, Esquecer };
// The answer and, for a read that found it, the password.
using TFimCofre = std::function<void(TRespostaCofre, const QString&)>;

// Starts one request on `servico`/`chave` (`senha` only for Gravar). `fim` is called once when
// the store answers, in `contexto`'s thread and never after `contexto` is gone. The job returned
// is a child of `dono` and deletes itself after answering.
extern "C" QObject* OndrixTrabalhoCofre(TPedidoCofre pedido, const QString* servico, const QString* chave,
                                        const QString* senha, QObject* dono, QObject* contexto,
                                        const TFimCofre* fim);
