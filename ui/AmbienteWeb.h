#pragma once
// The web engine's process-wide set-up, in two steps, so that nothing of the engine nor of
// OpenGL is loaded before the first package page:
//  - PrepararAmbienteWebEngine, before the application object: only Chromium's switches, which
//    it reads from the environment when it starts (--no-sandbox and --no-zygote when running as root,
//    which it refuses otherwise; --disable-gpu where there is no GPU or no real display);
//  - IniciarMotorWeb (libondrix_web.so), when the first view is made.
void PrepararAmbienteWebEngine();

// Whether the documentation is drawn without a GPU: no display of its own (offscreen), or no
// GPU device this process can open (a virtual X server, a machine without a graphics driver).
bool SemGpu();
