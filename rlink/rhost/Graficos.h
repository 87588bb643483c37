#pragma once
// Plot capture in the R host. A page is taken (its display-list snapshot, cheap, in R's thread)
// when it is finished: a new page begins on its device, the device is closed, or the run ends.
// Each page is rendered to PNG, SVG and PDF in a fork()ed child, a few at a time, so the run
// never waits for the files; a Grafico frame names them once the child is done.
#include <string>

namespace graficos {

struct TLigacao {
  // Sends one encoded frame to the program, after the output gathered so far (parent only).
  void (*enviar)(const std::string& quadro) = nullptr;
  // In a render child, before anything else: drops what only the parent may use (the channel,
  // the wake pipe, the output pipes), so the child can never write to them.
  void (*soltarNoFilho)() = nullptr;
};

// After R is up: registers the host's routines and the page hooks.
void Preparar(const TLigacao& ligacao);
// A run starts: `modo` is a protocolo::TModoCaptura value; an empty `pasta` captures nothing.
void IniciarCaptura(int modo, const std::string& pasta);
// The run ended: its open pages are taken; in SomenteResultados its off-screen devices close.
void TerminarCaptura();
// Reaps the render children that are done (by pid), reports them and starts queued renders.
void Colher();
// Renders are queued or running.
bool Pendentes();
// On the way out: waits up to `ms` for the renders, reporting them; the rest are killed.
void Esgotar(int ms);

}  // namespace graficos
