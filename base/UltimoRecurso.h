#pragma once
// The last resort before the program dies of something it could not catch: a plug-in's thread
// that faults or aborts after its call returned, or that calls exit. Files whose bytes were
// prepared in advance (the window layout) are written then, with system calls only, so that
// the end leaves them as they were last seen.
#include <optional>
#include <string>

// Handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT that write the prepared files and
// then end the program as the signal would have. Called once at start-up; the guard around
// plug-in calls puts its own handlers in place only while a call runs.
void InstalarUltimoRecurso();

// Prepares `conteudo` to be written to `caminho` at the end, replacing what was prepared for
// that path before. A file left as a link is replaced as itself, never followed. Raises when
// more paths are prepared at once than there is room for (a handful).
void DefinirGravacaoFinal(const std::string& caminho, const std::string& conteudo);
void RemoverGravacaoFinal(const std::string& caminho);
// What is prepared for `caminho` now, or nothing (for tests).
std::optional<std::string> GravacaoFinalPreparada(const std::string& caminho);

// Writes every prepared file now: only in the process that prepared them (never in a forked
// child), and once. Async-signal-safe.
void GravarArquivosFinais() noexcept;

// GravarArquivosFinais, a line on standard error naming the signal, then the signal's default
// action. For signal handlers that cannot go on.
[[noreturn]] void MorrerDeSinal(int sinal) noexcept;
