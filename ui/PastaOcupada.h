#pragma once
// The second program started on a folder another Ondrix is using: open it read-only, or quit.
#include <string>

class QWidget;
class TBloqueioPasta;

// Asks, naming the folder and the other program. True to open read-only, false to quit (also
// when the box is closed).
bool PerguntarSomenteLeitura(const TBloqueioPasta& bloqueio, const std::string& pasta, QWidget* pai = nullptr);
