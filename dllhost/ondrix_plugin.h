/*
 * Ondrix native plug-in interface.
 *
 * A native plug-in is a shared library (.so) named by the `main` key of its package's index.
 * It may export any of the four functions below; each is looked up by its exact name and an
 * absent one is skipped (Executa excepted: running an entry of a library without it fails).
 * Build it as C (or C++, the declarations carry C linkage) and export with
 * ONDRIX_PLUGIN_EXPORT, for example:
 *
 *   cc -shared -fPIC -fvisibility=hidden -I<bundle>/sdk meu_plugin.c -o meu_plugin.so
 *
 * Calling convention: the platform's C convention, the same for all four.
 * Threading: the host calls every function on its one main thread, never concurrently. A
 * thread the library starts must have ended before the call that started it returns: a fault,
 * abort() or exit() on it ends the whole program.
 * Guarded calls: a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL), a C++ exception, or a call of exit,
 * _exit, quick_exit or _Exit on the calling thread during any of the four becomes an error that
 * names the library, and the program goes on; atexit handlers do not run, and whatever the
 * library was in the middle of stays that way. Do not install signal handlers or change the
 * signal mask: the host puts its own in place for each call and restores the previous ones.
 * Output: while the host loads the library and runs an entry (Get_Workspace, Send_RConnection,
 * Executa), what the process writes to descriptors 1 and 2 is shown in the program's output
 * panel, standard error marked; do not close or replace those descriptors.
 * Lifetime: the host loads the library once while building the catalogue and once more before
 * every run of one of its entries, and never unloads it, so global state persists from run to
 * run (dlopen of a loaded library returns the same instance).
 */
#ifndef ONDRIX_PLUGIN_H
#define ONDRIX_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#define ONDRIX_PLUGIN_API_VERSION 1

#if defined(__GNUC__) || defined(__clang__)
#define ONDRIX_PLUGIN_VISIBLE __attribute__((visibility("default")))
#else
#define ONDRIX_PLUGIN_VISIBLE
#endif

#ifdef __cplusplus
#define ONDRIX_PLUGIN_EXPORT extern "C" ONDRIX_PLUGIN_VISIBLE
extern "C" {
#else
#define ONDRIX_PLUGIN_EXPORT ONDRIX_PLUGIN_VISIBLE
#endif

/*
 * The host's current R connection, as handed to Send_RConnection.
 *
 * Valid from that call until the next Send_RConnection; do not keep it longer. Every function
 * takes `contexto` as its first argument, blocks until R has finished, and returns 1 on success
 * and 0 on failure. On failure, when `erro` is not NULL and `tamanho_erro` is above 0, the error
 * text is copied there, cut to fit and always zero-terminated: R's own message when R refused
 * the command ("Error in log(\"a\") : non-numeric argument to mathematical function"), the
 * connection's when R was not reached ("Not connected to R", "File <path> not found"). Strings
 * are zero-terminated 8-bit (UTF-8) text, read only during the call. What the library printed
 * before a call appears in the output panel before what R prints during it.
 */
typedef struct OndrixConectorR {
  /* ONDRIX_PLUGIN_API_VERSION of the host that filled the structure. */
  uint32_t versao;
  /* Opaque to the plug-in: pass it back as the first argument. */
  void *contexto;
  /* Runs one R command, e.g. "x <- rnorm(100)". */
  int32_t (*Execute)(void *contexto, const char *comando, char *erro, size_t tamanho_erro);
  /* Moves R's working folder to `pasta` (a trailing '/' is added when missing). */
  int32_t (*SetWorkDir)(void *contexto, const char *pasta, char *erro, size_t tamanho_erro);
  /* Sources `arquivo`, a file name relative to the working folder last set. */
  int32_t (*SourceFile)(void *contexto, const char *arquivo, char *erro, size_t tamanho_erro);
} OndrixConectorR;

/*
 * Called right after every load of the library, with the workspace folder beside the program
 * (ending with '/'; never NULL). `path` is valid only during the call: copy it to keep it.
 * A fault or exception here fails the load with an error naming the library.
 */
ONDRIX_PLUGIN_EXPORT void Get_Workspace(const char *path);

/*
 * Called before every Executa with the current R connection, or NULL when the user has not
 * connected to R; an entry that needs R should check for NULL and say so. The structure
 * belongs to the host. Once the connection it stood for is gone, its functions fail.
 */
ONDRIX_PLUGIN_EXPORT void Send_RConnection(const OndrixConectorR *connector);

/*
 * Lists the library's entries. Called with index 0, 1, 2, ... while the catalogue loads, until
 * the library sets *ok to 0. For an entry, set *name to its caption and *doc to its
 * documentation (HTML text, shown as it is) and *ok to non-zero. The host sets both pointers to
 * NULL and *ok to 0 before each call; a NULL string counts as empty. The strings belong to the
 * library and must stay valid until GetLink returns (string literals or static storage); the
 * host copies them and never frees them. A fault or exception here ends the listing with an
 * error box; entries already delivered stay. At most 10000 entries, with 64 MiB of captions
 * and documentation in all, are listed: a library that offers more is named in a message, and
 * the entries that fit stay.
 */
ONDRIX_PLUGIN_EXPORT void GetLink(int32_t index, const char **name, const char **doc, uint8_t *ok);

/*
 * Runs the entry that GetLink delivered under `index`, when the user asks for it. A fault or
 * exception here is reported to the user as an error naming the library; the program goes on.
 */
ONDRIX_PLUGIN_EXPORT void Executa(int32_t index);

/* The four exports as the host looks them up. */
typedef void (*OndrixGetWorkspaceFn)(const char *path);
typedef void (*OndrixSendRConnectionFn)(const OndrixConectorR *connector);
typedef void (*OndrixGetLinkFn)(int32_t index, const char **name, const char **doc, uint8_t *ok);
typedef void (*OndrixExecutaFn)(int32_t index);

#ifdef __cplusplus
}
#endif

#endif /* ONDRIX_PLUGIN_H */
