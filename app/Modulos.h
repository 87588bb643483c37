#pragma once
// Start-up and finalisation of the process-wide state, in one place and in a fixed order:
// the R connector slot, the folders, the plug-in host, the catalogue.
void InicializarModulos();
// The reverse order.
void FinalizarModulos();
