#include "Graficos.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "Protocolo.h"

#define R_INTERFACE_PTRS 1
#include <Rinternals.h>
#include <R_ext/GraphicsEngine.h>
#include <R_ext/Parse.h>
#include <R_ext/Rdynload.h>
#include <R_ext/eventloop.h>
#include <Rinterface.h>

namespace graficos {

namespace {

using protocolo::TModoCaptura;

constexpr int MaxDispositivos = 64;  // R's own limit, device 0 being the null device
constexpr int MaxFilhos = 4;         // renders at a time
constexpr size_t MaxFilaNoRun = 32;  // pages kept waiting in memory during a run
constexpr double PontosPorPolegada = 192;  // twice the 96 of a screen at normal density

// A screen device being watched: its close callback is ours while it lives.
struct TDispositivo {
  pDevDesc dev = nullptr;
  pGEDevDesc gdd = nullptr;
  void (*fecharOriginal)(pDevDesc) = nullptr;
  bool nosso = false;  // an off-screen device of SomenteResultados
  // The page last taken: its display list (kept alive, so its address cannot be reused) and
  // the element it ended at. Drawing on that page since appends after `cauda`.
  SEXP cabeca = nullptr;
  SEXP cauda = nullptr;
};

struct TPagina {
  SEXP foto = nullptr;  // the snapshot, preserved until its child is started
  std::string pasta;
  int numero = 0;
  double largura = 7, altura = 7;  // inches
};

struct TFilho {
  bool pronto = false;  // reaped; reported once every earlier page is
  std::string erro;
  pid_t pid = -1;
  int leitura = -1;  // the child's error text, if any
  std::string pasta, png, svg, pdf;
  int numero = 0, larguraPx = 0, alturaPx = 0;
};

struct TEstado {
  TLigacao ligacao;
  TDispositivo dispositivos[MaxDispositivos];
  std::deque<TPagina> fila;
  std::vector<TFilho> filhos;
  bool ativa = false;  // a run with a folder is being captured
  bool emRun = false;  // a run is going on, captured or not
  int modo = static_cast<int>(TModoCaptura::JanelasEResultados);
  std::string pasta;
  int numero = 0;
  bool aquecido = false;  // the cairo module and the fonts are loaded in the parent
  SEXP garantir = nullptr;  // R: puts the hooks back if a script removed them
  SEXP definirModo = nullptr;  // R: redirects the screen devices, or gives them back
  const char* nomesSemDesenho[4] = {"C_par", "C_layout", "palette", "palette2"};
} estado;

bool Tela(int i, pGEDevDesc gdd) {
  if (estado.dispositivos[i].dev == gdd->dev && estado.dispositivos[i].nosso) return true;
  SEXP lista = Rf_findVar(Rf_install(".Devices"), R_BaseEnv);
  for (int k = 0; k < i && lista != R_NilValue && TYPEOF(lista) == LISTSXP; ++k) lista = CDR(lista);
  if (lista == R_NilValue || TYPEOF(lista) != LISTSXP || !Rf_isString(CAR(lista))) return false;
  return std::strncmp(CHAR(STRING_ELT(CAR(lista), 0)), "X11", 3) == 0;
}

void SoltarMarca(TDispositivo& d) {
  if (d.cabeca) R_ReleaseObject(d.cabeca);
  d.cabeca = d.cauda = nullptr;
}

int IndiceDe(pDevDesc dev) {
  for (int i = 1; i < MaxDispositivos; ++i)
    if (estado.dispositivos[i].dev == dev) return i;
  return -1;
}

void Capturar(int i);

void FecharCapturando(pDevDesc dev) {
  const int i = IndiceDe(dev);
  if (i < 0) return;  // cannot happen: only watched devices have this callback
  TDispositivo& d = estado.dispositivos[i];
  void (*original)(pDevDesc) = d.fecharOriginal;
  if (estado.ativa) Capturar(i);
  SoltarMarca(d);
  d = TDispositivo{};
  original(dev);
}

// Takes up the screen devices opened since the last look.
void Vigiar() {
  for (int i = 1; i < MaxDispositivos; ++i) {
    pGEDevDesc gdd = GEgetDevice(i);
    TDispositivo& d = estado.dispositivos[i];
    if (!gdd) {
      if (d.dev) {  // gone without our close (cannot happen; stay consistent)
        SoltarMarca(d);
        d = TDispositivo{};
      }
      continue;
    }
    if (d.dev == gdd->dev) continue;
    if (d.dev) {
      SoltarMarca(d);
      d = TDispositivo{};
    }
    if (!Tela(i, gdd)) continue;
    d.dev = gdd->dev;
    d.gdd = gdd;
    d.fecharOriginal = gdd->dev->close;
    gdd->dev->close = FecharCapturando;
  }
}

// An operation that changes no pixel: settings and the palette.
bool SemDesenho(SEXP operacao) {
  // An element of the display list is (operation, arguments); the arguments begin with the
  // native routine called.
  SEXP args = R_NilValue;
  if (TYPEOF(operacao) == LISTSXP && CDR(operacao) != R_NilValue) args = CADR(operacao);
  else if (TYPEOF(operacao) == VECSXP && XLENGTH(operacao) >= 2) args = VECTOR_ELT(operacao, 1);
  if (TYPEOF(args) != LISTSXP) return false;
  SEXP simbolo = CAR(args);
  if (TYPEOF(simbolo) != VECSXP || XLENGTH(simbolo) < 1 || !Rf_isString(VECTOR_ELT(simbolo, 0))) return false;
  const char* nome = CHAR(STRING_ELT(VECTOR_ELT(simbolo, 0), 0));
  for (const char* n : estado.nomesSemDesenho)
    if (std::strcmp(nome, n) == 0) return true;
  return false;
}

bool DesenhaDesde(SEXP elemento) {
  for (; elemento != R_NilValue; elemento = CDR(elemento))
    if (!SemDesenho(CAR(elemento))) return true;
  return false;
}

struct TCaptura {
  pGEDevDesc gdd;
  SEXP foto = nullptr;
};

void TirarFoto(void* dados) {
  auto* c = static_cast<TCaptura*>(dados);
  c->foto = GEcreateSnapshot(c->gdd);
  R_PreserveObject(c->foto);
}

// The page now on device `i`, unless it has nothing drawn or was taken already and not drawn
// on since.
void Capturar(int i) {
  TDispositivo& d = estado.dispositivos[i];
  pGEDevDesc gdd = d.gdd;
  if (!gdd || !gdd->dirty || gdd->displayList == R_NilValue) return;
  const bool mesmaPagina = d.cabeca == gdd->displayList;
  if (mesmaPagina && (d.cauda == gdd->DLlastElt || !DesenhaDesde(CDR(d.cauda)))) {
    d.cauda = gdd->DLlastElt;
    return;
  }
  if (!mesmaPagina && !DesenhaDesde(gdd->displayList)) return;
  TCaptura c{gdd};
  if (!R_ToplevelExec(TirarFoto, &c) || !c.foto) return;
  SoltarMarca(d);
  d.cabeca = gdd->displayList;
  R_PreserveObject(d.cabeca);
  d.cauda = gdd->DLlastElt;
  TPagina p;
  p.foto = c.foto;
  p.pasta = estado.pasta;
  p.numero = ++estado.numero;
  p.largura = std::fabs(gdd->dev->right - gdd->dev->left) * gdd->dev->ipr[0];
  p.altura = std::fabs(gdd->dev->top - gdd->dev->bottom) * gdd->dev->ipr[1];
  estado.fila.push_back(std::move(p));
}

// ---- the render child -------------------------------------------------------------------

void EscreverNada(const char*, int, int) {}
void NadaAFazer() {}

std::string Arquivo(const std::string& pasta, int numero, const char* extensao) {
  char nome[48];
  std::snprintf(nome, sizeof nome, "/grafico-%03d.%s", numero, extensao);
  return pasta + nome;
}

struct TRender {
  const TPagina* pagina;
  const TFilho* filho;
};

// Quoted for R: the folder is the program's, but a quote in it must not end the literal.
std::string Literal(const std::string& s) {
  std::string r = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') r.push_back('\\');
    r.push_back(c);
  }
  return r + "\"";
}

// No device may call back into the X connection, which is the parent's: adding a device
// deactivates the current one, removing one activates the next.
void SemCallbacksDeJanela() {
  for (int i = 1; i < MaxDispositivos; ++i)
    if (pGEDevDesc g = GEgetDevice(i)) g->dev->activate = g->dev->deactivate = nullptr;
}

void UmFormato(const std::string& abrir, SEXP foto) {
  SemCallbacksDeJanela();
  ParseStatus st;
  SEXP texto = PROTECT(Rf_mkString(abrir.c_str()));
  SEXP expr = PROTECT(R_ParseVector(texto, 1, &st, R_NilValue));
  if (st != PARSE_OK) Rf_error("could not open the plot file");
  Rf_eval(VECTOR_ELT(expr, 0), R_GlobalEnv);
  pGEDevDesc gdd = GEcurrentDevice();
  SemCallbacksDeJanela();
  GEplaySnapshot(foto, gdd);
  GEkillDevice(gdd);  // its close writes the file
  UNPROTECT(2);
}

void Renderizar(void* dados) {
  auto* r = static_cast<TRender*>(dados);
  const TPagina& p = *r->pagina;
  const TFilho& f = *r->filho;
  char medidas[160];
  std::snprintf(medidas, sizeof medidas, "width = %d, height = %d, res = %g", f.larguraPx, f.alturaPx,
                PontosPorPolegada);
  UmFormato("grDevices::png(" + Literal(f.png) + ", " + medidas + ", type = \"cairo\", bg = \"white\")", p.foto);
  std::snprintf(medidas, sizeof medidas, "width = %.4f, height = %.4f", p.largura, p.altura);
  UmFormato("grDevices::svg(" + Literal(f.svg) + ", " + medidas + ", bg = \"white\")", p.foto);
  UmFormato("grDevices::cairo_pdf(" + Literal(f.pdf) + ", " + medidas + ", bg = \"white\")", p.foto);
}

[[noreturn]] void Filho(const TPagina& p, const TFilho& f, int escrita) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_IGN;
  sigaction(SIGINT, &sa, nullptr);  // an interrupt is for the run, not for its renders
  sa.sa_handler = SIG_DFL;
  for (int s : {SIGTERM, SIGCHLD, SIGALRM, SIGPIPE}) sigaction(s, &sa, nullptr);
  if (estado.ligacao.soltarNoFilho) estado.ligacao.soltarNoFilho();
  const int nulo = open("/dev/null", O_RDWR);
  if (nulo >= 0) {
    dup2(nulo, 1);
    dup2(nulo, 2);
    if (nulo > 2) close(nulo);
  }
  // The console writer takes the parent's locks, which another thread may have held at the
  // fork; events would touch the X connection; the hooks must not capture here.
  ptr_R_WriteConsoleEx = EscreverNada;
  ptr_R_WriteConsole = nullptr;
  ptr_R_ProcessEvents = nullptr;
  R_PolledEvents = NadaAFazer;
  R_interrupts_suspended = TRUE;
  estado.ativa = false;
  mkdir(p.pasta.c_str(), 0777);
  std::string erro;
  // A device that cannot open its file does not always say so.
  const int teste = open(f.png.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (teste < 0) erro = "cannot write " + f.png + ": " + std::strerror(errno);
  else close(teste);
  TRender r{&p, &f};
  if (erro.empty() && !R_ToplevelExec(Renderizar, &r)) {
    erro = R_curErrorBuf();
    while (!erro.empty() && (erro.back() == '\n' || erro.back() == ' ')) erro.pop_back();
    if (erro.empty()) erro = "the plot could not be rendered";
  }
  if (erro.empty()) {
    struct stat st;
    for (const std::string* a : {&f.png, &f.svg, &f.pdf})
      if (erro.empty() && (stat(a->c_str(), &st) != 0 || st.st_size == 0)) erro = "cannot write " + *a;
  }
  const bool ok = erro.empty();
  if (!ok) {
    for (const std::string* a : {&f.png, &f.svg, &f.pdf}) unlink(a->c_str());  // no half a page
    if (erro.size() > 4000) erro.resize(4000);
    ssize_t n = write(escrita, erro.data(), erro.size());
    (void)n;
  }
  _exit(ok ? 0 : 1);
}

void Enviar(const TFilho& f, const std::string& erro) {
  if (!estado.ligacao.enviar) return;
  const bool falhou = !erro.empty();
  const std::string largura = falhou ? "" : std::to_string(f.larguraPx);
  const std::string altura = falhou ? "" : std::to_string(f.alturaPx);
  estado.ligacao.enviar(protocolo::Codificar(protocolo::TMensagem{
      protocolo::TTipo::Grafico, f.numero,
      protocolo::CodificarCampos({f.pasta, falhou ? "" : f.png, falhou ? "" : f.svg, falhou ? "" : f.pdf, largura,
                                  altura, erro})}));
}

void Lancar(TPagina& p) {
  TFilho f;
  f.pasta = p.pasta;
  f.numero = p.numero;
  f.png = Arquivo(p.pasta, p.numero, "png");
  f.svg = Arquivo(p.pasta, p.numero, "svg");
  f.pdf = Arquivo(p.pasta, p.numero, "pdf");
  f.larguraPx = std::max(1, static_cast<int>(std::lround(p.largura * PontosPorPolegada)));
  f.alturaPx = std::max(1, static_cast<int>(std::lround(p.altura * PontosPorPolegada)));
  int tubo[2];
  auto falhou = [&f](const char* onde) {
    f.pronto = true;
    f.erro = std::string("the plot could not be rendered: ") + onde + ": " + std::strerror(errno);
    estado.filhos.push_back(std::move(f));
  };
  if (pipe2(tubo, O_CLOEXEC) != 0) return falhou("pipe");
  fflush(stdout);
  fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(tubo[0]);
    Filho(p, f, tubo[1]);
  }
  close(tubo[1]);
  if (pid < 0) {
    const int e = errno;
    close(tubo[0]);
    errno = e;
    return falhou("fork");
  }
  fcntl(tubo[0], F_SETFL, O_NONBLOCK);
  f.pid = pid;
  f.leitura = tubo[0];
  estado.filhos.push_back(std::move(f));
}

void Despachar() {
  auto rodando = [] {
    int n = 0;
    for (const TFilho& f : estado.filhos) n += !f.pronto;
    return n;
  };
    // While a run draws, a render forked beside it slowed the run 1.3x (one at a time) to 2.7x
  // (four): the copy-on-write of R's heap and the processors they share. Pages wait for the
  // run's end then, unless so many are waiting that their memory matters.
  const int limite = !estado.emRun ? MaxFilhos : estado.fila.size() > MaxFilaNoRun ? 1 : 0;
  while (!estado.fila.empty() && rodando() < limite) {
    TPagina p = std::move(estado.fila.front());
    estado.fila.pop_front();
    Lancar(p);
    R_ReleaseObject(p.foto);
  }
}

std::string LerErro(int fd) {
  std::string r;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      r.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  return r;
}

// ---- R's side -----------------------------------------------------------------------------

SEXP RotinaPagina() {
  Colher();
  if (!estado.ativa || NoDevices()) return R_NilValue;
  Vigiar();
  Capturar(curDevice());
  return R_NilValue;
}

SEXP RotinaVigiar() {
  Vigiar();
  Colher();
  return R_NilValue;
}

SEXP RotinaNosso() {
  if (NoDevices()) return R_NilValue;
  Vigiar();
  const int i = curDevice();
  pGEDevDesc gdd = GEgetDevice(i);
  TDispositivo& d = estado.dispositivos[i];
  if (!gdd) return R_NilValue;
  if (d.dev != gdd->dev) {  // not a screen device by name: watched as ours
    d = TDispositivo{};
    d.dev = gdd->dev;
    d.gdd = gdd;
    d.fecharOriginal = gdd->dev->close;
    gdd->dev->close = FecharCapturando;
  }
  d.nosso = true;
  return R_NilValue;
}

const R_CallMethodDef Rotinas[] = {
    {"ondrix_graficos_pagina", reinterpret_cast<DL_FUNC>(RotinaPagina), 0},
    {"ondrix_graficos_vigiar", reinterpret_cast<DL_FUNC>(RotinaVigiar), 0},
    {"ondrix_graficos_nosso", reinterpret_cast<DL_FUNC>(RotinaNosso), 0},
    {nullptr, nullptr, 0},
};

// The hooks, the off-screen device and the redirection of SomenteResultados. A page is about
// to begin when plot.new starts a new page (par("page"): not the next panel of an mfrow
// layout) or grid starts one; after either, a device opened by it is taken up.
const char* const CodigoR = R"R(local({
  pagina <- function() .Call("ondrix_graficos_pagina", PACKAGE = "(embedding)")
  vigiar <- function() .Call("ondrix_graficos_vigiar", PACKAGE = "(embedding)")
  antesPlot <- function() if (grDevices::dev.cur() > 1L && graphics::par("page")) pagina()
  ganchos <- list(before.plot.new = antesPlot, plot.new = vigiar,
                  before.grid.newpage = pagina, grid.newpage = vigiar)
  garantir <- function() for (h in names(ganchos)) {
    f <- ganchos[[h]]
    if (!any(vapply(getHook(h), identical, NA, f))) setHook(h, f)
  }
  foraDaTela <- function(width = 7, height = 7, pointsize = 12, bg = "white", ...) {
    grDevices::pdf(NULL, width = width, height = height, pointsize = pointsize, bg = bg)
    grDevices::dev.control("enable")
    .Call("ondrix_graficos_nosso", PACKAGE = "(embedding)")
    invisible()
  }
  janela <- function(display = "", width = 7, height = 7, pointsize = 12, gamma, bg = "white", ...)
    foraDaTela(width = width, height = height, pointsize = pointsize, bg = bg)
  trocar <- function(env, nome, valor) {
    if (is.null(env) || !exists(nome, envir = env, inherits = FALSE)) return()
    preso <- bindingIsLocked(nome, env)
    if (preso) unlockBinding(nome, env)
    assign(nome, valor, envir = env)
    if (preso) lockBinding(nome, env)
  }
  originais <- NULL
  definirModo <- function(soResultados) {
    ns <- asNamespace("grDevices")
    pe <- if ("package:grDevices" %in% search()) as.environment("package:grDevices")
    if (soResultados) {
      if (is.null(originais))
        originais <<- list(device = getOption("device"), x11 = get("x11", ns), X11 = get("X11", ns))
      options(device = foraDaTela)
      for (n in c("x11", "X11")) { trocar(ns, n, janela); trocar(pe, n, janela) }
    } else if (!is.null(originais)) {
      options(device = originais$device)
      for (n in c("x11", "X11")) { trocar(ns, n, originais[[n]]); trocar(pe, n, originais[[n]]) }
      originais <<- NULL
    }
    invisible()
  }
  garantir()
  list(garantir = garantir, definirModo = definirModo)
}))R";

// The cairo module and the fonts load once here, not in every child.
const char* const Aquecer = R"R(local({
  d <- grDevices::dev.cur()
  grDevices::png("/dev/null", 64, 64, type = "cairo")
  on.exit({ grDevices::dev.off(); if (d > 1L) grDevices::dev.set(d) })
  graphics::par(mar = c(0, 0, 0, 0))
  graphics::plot.new(); graphics::text(0.5, 0.5, "a")
  invisible()
}))R";

SEXP Avaliar(const char* codigo, bool* ok) {
  ParseStatus st;
  SEXP texto = PROTECT(Rf_mkString(codigo));
  SEXP expr = PROTECT(R_ParseVector(texto, -1, &st, R_NilValue));
  SEXP r = R_NilValue;
  int falhou = 1;
  if (st == PARSE_OK) r = R_tryEvalSilent(VECTOR_ELT(expr, 0), R_GlobalEnv, &falhou);
  if (ok) *ok = !falhou;
  UNPROTECT(2);
  return falhou ? R_NilValue : r;
}

void Chamar(SEXP f, SEXP arg) {
  if (!f) return;
  SEXP chamada = PROTECT(arg ? Rf_lang2(f, arg) : Rf_lang1(f));
  int falhou = 0;
  R_tryEvalSilent(chamada, R_GlobalEnv, &falhou);
  UNPROTECT(1);
}

}  // namespace

void Preparar(const TLigacao& ligacao) {
  estado.ligacao = ligacao;
  R_registerRoutines(R_getEmbeddingDllInfo(), nullptr, Rotinas, nullptr, nullptr);
  bool ok = false;
  SEXP lista = PROTECT(Avaliar(CodigoR, &ok));
  if (ok && TYPEOF(lista) == VECSXP && XLENGTH(lista) == 2) {
    estado.garantir = VECTOR_ELT(lista, 0);
    estado.definirModo = VECTOR_ELT(lista, 1);
    R_PreserveObject(estado.garantir);
    R_PreserveObject(estado.definirModo);
  }
  UNPROTECT(1);
}

void IniciarCaptura(int modo, const std::string& pasta) {
  const bool eraSoResultados = estado.modo == static_cast<int>(TModoCaptura::SomenteResultados);
  estado.modo = modo;
  const bool soResultados = modo == static_cast<int>(TModoCaptura::SomenteResultados);
  const bool capturar = !pasta.empty() && modo != static_cast<int>(TModoCaptura::SomenteJanelas);
  if (soResultados || eraSoResultados) Chamar(estado.definirModo, Rf_ScalarLogical(soResultados));
  Chamar(estado.garantir, nullptr);
  estado.pasta = pasta;
  estado.numero = 0;
  estado.ativa = capturar;
  estado.emRun = true;
  Vigiar();
}

void TerminarCaptura() {
  if (estado.ativa) {
    Vigiar();
    for (int i = 1; i < MaxDispositivos; ++i)
      if (estado.dispositivos[i].dev) Capturar(i);
  }
  estado.ativa = false;
  estado.emRun = false;
  if (estado.modo == static_cast<int>(TModoCaptura::SomenteResultados)) {
    for (int i = 1; i < MaxDispositivos; ++i)
      if (estado.dispositivos[i].nosso) GEkillDevice(estado.dispositivos[i].gdd);
  }
  // After the run, not before it: an interrupt must find the run's command already started.
  if (!estado.fila.empty() && !estado.aquecido) {
    estado.aquecido = true;
    Avaliar(Aquecer, nullptr);
  }
  Colher();
}

void Colher() {
  for (TFilho& f : estado.filhos) {
    if (f.pronto) continue;
    int status = 0;
    const pid_t r = waitpid(f.pid, &status, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR)) continue;
    f.pronto = true;
    f.erro = LerErro(f.leitura);
    close(f.leitura);
    if (f.erro.empty() && (r < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0))
      f.erro = r > 0 && WIFSIGNALED(status) ? "the plot's render ended by signal " + std::to_string(WTERMSIG(status))
                                            : std::string("the plot could not be rendered");
  }
  // In the order drawn, whichever render finished first.
  size_t feitos = 0;
  while (feitos < estado.filhos.size() && estado.filhos[feitos].pronto) {
    Enviar(estado.filhos[feitos], estado.filhos[feitos].erro);
    ++feitos;
  }
  estado.filhos.erase(estado.filhos.begin(), estado.filhos.begin() + static_cast<std::ptrdiff_t>(feitos));
  Despachar();
}

bool Pendentes() { return !estado.filhos.empty() || !estado.fila.empty(); }

void Esgotar(int ms) {
  const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (Pendentes() && std::chrono::steady_clock::now() < limite) {
    Colher();
    if (Pendentes()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (TFilho& f : estado.filhos) {
    if (f.pronto) continue;
    kill(f.pid, SIGKILL);
    waitpid(f.pid, nullptr, 0);
    close(f.leitura);
  }
  estado.filhos.clear();
  for (TPagina& p : estado.fila) R_ReleaseObject(p.foto);
  estado.fila.clear();
}

}  // namespace graficos
