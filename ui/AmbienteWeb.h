#pragma once
// Qt WebEngine's process-wide set-up, which must happen before the QApplication exists:
// the documentation scheme is registered, and Chromium's flags get --no-sandbox when running
// as root (it refuses to start otherwise) and --disable-gpu when there is no real display.
void PrepararAmbienteWebEngine();
