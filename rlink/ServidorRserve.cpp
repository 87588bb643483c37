// R in an Rserve: the five methods and the window's controls over one QAP1 connection. Each
// command is one request: R on the server parses it, runs it at top level and looks whether it
// left anything for the program; output is captured there (sink) and, where the server allows
// out-of-band messages, goes out as it is printed, else comes back at the command's end.
#include "ServidorRserve.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/stat.h>

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>
#include <algorithm>

#include "CamposPergunta.h"
#include "EntregaEstruturada.h"
#include "EstadoPedidos.h"
#include "FuncoesTabelas.h"
#include "Gravacao.h"
#include "PecasRserve.h"
#include "Protocolo.h"
#include "RCom.h"
#include "uDefOndrix.h"

namespace {

using Relogio = std::chrono::steady_clock;

// Set up once per connection, in an environment of its own on the search path (a script's
// rm(list = ls()) leaves it) whose functions see base before the global environment: R's output
// and messages are sunk for the whole session into two text connections whose variables are
// active bindings, so each completed line is seen at once. With `oob enable` it goes out then
// through self.oobSend; otherwise it is kept for the end of the command. Each command is one
// request (see MensagemComando): .ondrix_analisar() parses it, .ondrix_cmd runs it at top level,
// .ondrix_ok() looks whether it left anything for the program; when it did (kept text or
// tables, an open line, our sinks taken, connections grown) it asks for .ondrix_fim(), which
// gives back list(stdout text, stderr text, R's last error message, whether the command
// ended well, the tables with their places in the output). Warnings are printed when they
// happen (warn = 1): Rserve evaluates at top level, where nothing else would print them.
const char* const PreparoR = R"R(
  e <- attach(NULL, name = "ondrix:servidor")
  est <- new.env()
  est$oob <- tryCatch({ Rserve::self.oobSend(list("ondrix.teste")); TRUE }, error = function(c) FALSE)
  est$guardadas <- c("", "")
  est$pecas <- list()
  est$ok <- FALSE
  # What the code run with every command or line reads, as plain variables of this environment:
  # the command being run (NULL between commands), whether it left something, our connections
  # and the sink numbers they have.
  comando <- NULL
  pendente <- FALSE
  co <- ce <- NULL
  nivel <- numeroCe <- 0L
  # R's JIT leaves small functions uncompiled.
  compilar <- function(f) tryCatch(compiler::cmpfun(f), error = function(c) f)
  # A text connection keeps its lines only in the variable it writes; this one keeps nothing,
  # so the binding holds the last vector itself: R would otherwise collect it under the
  # connection, whose next line then fails, and its error message, written to the same
  # connection, fails again until the stack runs out. Each new line copies the whole vector,
  # so between commands the connections start afresh past 100 lines.
  canal <- compilar(function(i, nome) {
    ultimo <- NULL
    function(v) {
      if (missing(v)) return(if (is.null(ultimo)) character() else ultimo)
      ultimo <<- v
      n <- length(v)
      visto <- est$vistas[i]
      est$vistas[i] <- n
      if (n <= visto) return(invisible())
      if (n > 100L) pendente <<- TRUE
      t <- paste0(v[(visto + 1L):n], "\n", collapse = "")
      if (est$oob) Rserve::self.oobSend(list(nome, t))
      else {
        est$guardadas[i] <- paste0(est$guardadas[i], t)
        pendente <<- TRUE
      }
    }
  })
  abrir <- function() {
    est$vistas <- c(0L, 0L)
    suppressWarnings(rm(list = c("ondrixSaida", "ondrixErros"), envir = est))
    makeActiveBinding("ondrixSaida", canal(1L, "console.out"), est)
    makeActiveBinding("ondrixErros", canal(2L, "console.err"), est)
    co <<- evalq(textConnection("ondrixSaida", "w", local = TRUE), est)
    ce <<- evalq(textConnection("ondrixErros", "w", local = TRUE), est)
    sink(co)
    sink(ce, type = "message")
    nivel <<- sink.number()
    numeroCe <<- as.vector(unclass(ce))
  }
  abrir()
  # Ends a line left open, puts the sinks back if a script took them, starts fresh connections
  # when they have grown.
  arrumar <- function() {
    if (isIncomplete(co)) cat("\n", file = co)
    if (isIncomplete(ce)) cat("\n", file = ce)
    nossas <- .Internal(sink.number(TRUE)) == nivel && .Internal(sink.number(FALSE)) == numeroCe
    if (!nossas || max(est$vistas) > 100L) {
      while (sink.number() > 0L) sink()
      sink(type = "message")
      try(close(co), silent = TRUE)
      try(close(ce), silent = TRUE)
      abrir()
    }
    pendente <<- FALSE
  }
  # The command's text is parsed here by R's parser, so an incomplete one fails as at the
  # console instead of joining what follows it; its expressions become the promise .ondrix_cmd,
  # which the request forces at top level (no function context: stop() says "Error:", return()
  # has no function to return from). A syntax error is raised again through parse(text = ) in
  # base, for R's own message as the local host gives it. Internals, not their closures: this
  # runs with every command.
  entrada <- stdin()
  sintaxe <- list(function(c) eval(call("parse", text = comando), baseenv()))
  analisar <- function(texto) {
    comando <<- texto
    .Internal(.addCondHands("error", sintaxe, baseenv(), NULL, TRUE))
    ex <- .Internal(parse(entrada, -1L, texto, "?", "<text>", "unknown"))
    .Internal(delayedAssign(".ondrix_cmd", if (length(ex) == 1L) ex[[1L]] else as.call(c(as.name("{"), as.list(ex))),
                            globalenv(), e))
  }
  # Where an R of another version lacks those internals, the same through tryCatch.
  igual <- tryCatch(is.null(analisar("NULL")) && is.null(get(".ondrix_cmd", e)) &&
                    tryCatch({ analisar("1 +"); FALSE }, error = function(c) startsWith(conditionMessage(c), "<text>:2:0:")),
                    error = function(c) FALSE)
  if (!igual) analisar <- function(texto) {
    comando <<- texto
    ex <- tryCatch(parse(text = texto, keep.source = FALSE), error = function(c) NULL)
    if (is.null(ex)) eval(call("parse", text = texto), baseenv())
    delayedAssign(".ondrix_cmd", if (length(ex) == 1L) ex[[1L]] else as.call(c(as.name("{"), as.list(ex))), globalenv(), e)
  }
  comando <- NULL
  assign(".ondrix_analisar", compilar(analisar), envir = e)
  assign(".ondrix_ok", compilar(function() {
    comando <<- NULL
    if (pendente || .Internal(isIncomplete(co)) || .Internal(isIncomplete(ce)) ||
        .Internal(sink.number(TRUE)) != nivel || .Internal(sink.number(FALSE)) != numeroCe) {
      arrumar()
      # Something for the program (only without oob: with it all went out already): the "abort"
      # restart ends the request quietly (no error message, no options(error) handler), and the
      # program asks for .ondrix_fim().
      if (nzchar(est$guardadas[1L]) || nzchar(est$guardadas[2L]) || length(est$pecas)) {
        est$ok <- TRUE
        invokeRestart("abort")
      }
    }
    invisible()
  }), envir = e)
  fim <- function() {
    comando <<- NULL
    arrumar()
    r <- list(est$guardadas[1L], est$guardadas[2L], geterrmessage(), est$ok, est$pecas)
    est$guardadas <- c("", "")
    est$pecas <- list()
    est$ok <- FALSE
    r
  }
  assign(".ondrix_fim", fim, envir = e)
  # ondrix_tabela, ondrix_titulo and ondrix_texto: during a command each piece goes to the
  # program after the output printed before it (a line left open is ended first): as an
  # out-of-band message, or kept with its place in the output text for the command's end.
  # Outside a command, or with more cells than the program takes, they print instead.
  enviarPeca <- function(tipo, dados) {
    if (is.null(comando)) return(FALSE)
    if (tipo == 0L) return(TRUE)
    if (tipo == 1L && length(dados[[6L]]) > 250000L) return(FALSE)
    if (isIncomplete(co)) cat("\n", file = co)
    if (isIncomplete(ce)) cat("\n", file = ce)
    if (est$oob) {
      Rserve::self.oobSend(list("ondrix.estruturado", as.integer(tipo), dados))
    } else {
      est$pecas[[length(est$pecas) + 1L]] <- list(nchar(est$guardadas[1L], type = "bytes"), as.integer(tipo), dados)
      pendente <<- TRUE
    }
    TRUE
  }
  instalarTabelas(enviarPeca)
  # Plots: during a run's capture each device opened for a plot is off-screen with its display
  # list kept, and each finished page is recorded (before a new page begins, and when the run
  # ends); at the end every page is replayed into PNG (twice screen density), SVG and PDF in
  # the run's folder here, which the program then fetches.
  est$g <- NULL
  pagina <- function() {
    g <- est$g
    if (is.null(g) || grDevices::dev.cur() < 2L) return(invisible())
    p <- tryCatch(grDevices::recordPlot(), error = function(c) NULL)
    if (is.null(p) || !length(p[[1L]])) return(invisible())
    est$g$paginas[[length(g$paginas) + 1L]] <- list(p, grDevices::dev.size("in"))
    invisible()
  }
  # A device's first page has nothing before it: its display list then (a par() or layout()
  # call) is no page. A device of ours is marked afresh when opened, so a number used again
  # starts without a page.
  novaPagina <- function() {
    if (is.null(est$g) || grDevices::dev.cur() < 2L) return(invisible())
    d <- grDevices::dev.cur()
    if (d %in% est$g$iniciados) pagina() else est$g$iniciados <- c(est$g$iniciados, d)
    invisible()
  }
  antesPlot <- function() if (grDevices::dev.cur() > 1L && graphics::par("page")) novaPagina()
  ganchos <- list(before.plot.new = antesPlot, before.grid.newpage = novaPagina)
  # A script that closes a device of ours ends its page: it is recorded first.
  fecharOriginal <- grDevices::dev.off
  fechar <- function(which = grDevices::dev.cur()) {
    g <- est$g
    if (!is.null(g) && length(which) == 1L && which %in% g$iniciados && which %in% grDevices::dev.list()) {
      atual <- grDevices::dev.cur()
      grDevices::dev.set(which)
      pagina()
      est$g$iniciados <- setdiff(est$g$iniciados, which)
      if (atual != which) grDevices::dev.set(atual)
    }
    fecharOriginal(which)
  }
  lugaresGrDevices <- function() {
    l <- list(asNamespace("grDevices"))
    if ("package:grDevices" %in% search()) l <- c(l, as.environment("package:grDevices"))
    l
  }
  foraDaTela <- function(width = 7, height = 7, pointsize = 12, bg = "white", ...) {
    grDevices::pdf(NULL, width = width, height = height, pointsize = pointsize, bg = bg)
    grDevices::dev.control("enable")
    if (!is.null(est$g)) {
      est$g$nossos <- c(est$g$nossos, grDevices::dev.cur())
      est$g$iniciados <- setdiff(est$g$iniciados, grDevices::dev.cur())
    }
    invisible()
  }
  assign(".ondrix_graficos_inicio", function(pasta) {
    dir.create(pasta, recursive = TRUE, showWarnings = FALSE)
    est$g <- list(pasta = pasta, paginas = list(), nossos = integer(), iniciados = integer(), device = getOption("device"))
    trocar("dev.off", fechar, lugaresGrDevices())
    for (h in names(ganchos))
      if (!any(vapply(getHook(h), identical, NA, ganchos[[h]]))) setHook(h, ganchos[[h]])
    options(device = foraDaTela)
    invisible()
  }, envir = e)
  assign(".ondrix_graficos_fim", function() {
    g <- est$g
    if (is.null(g)) return(list(integer(), integer(), integer(), character()))
    trocar("dev.off", fecharOriginal, lugaresGrDevices())
    for (d in g$nossos) if (d %in% grDevices::dev.list()) {
      grDevices::dev.set(d)
      if (d %in% g$iniciados) pagina()
      grDevices::dev.off(d)
    }
    g <- est$g
    est$g <- NULL
    options(device = g$device)
    atual <- grDevices::dev.cur()
    n <- length(g$paginas)
    larg <- alt <- integer(n)
    erros <- character(n)
    for (i in seq_len(n)) {
      p <- g$paginas[[i]][[1L]]
      tam <- g$paginas[[i]][[2L]]
      base <- file.path(g$pasta, sprintf("grafico-%03d", i))
      px <- pmax(1L, as.integer(round(tam * 192)))
      um <- function(abrir) {
        abrir()
        d <- grDevices::dev.cur()
        on.exit(grDevices::dev.off(d))
        grDevices::replayPlot(p)
      }
      erros[i] <- tryCatch({
        um(function() grDevices::png(paste0(base, ".png"), width = px[1L], height = px[2L], res = 192,
                                     type = "cairo", bg = "white"))
        um(function() grDevices::svg(paste0(base, ".svg"), width = tam[1L], height = tam[2L], bg = "white"))
        um(function() grDevices::cairo_pdf(paste0(base, ".pdf"), width = tam[1L], height = tam[2L], bg = "white"))
        ""
      }, error = function(c) {
        unlink(paste0(base, c(".png", ".svg", ".pdf")))
        conditionMessage(c)
      })
      larg[i] <- px[1L]
      alt[i] <- px[2L]
    }
    if (atual > 1L && atual %in% grDevices::dev.list()) grDevices::dev.set(atual)
    list(seq_len(n), larg, alt, erros)
  }, envir = e)
  # R's questions: with `oob enable` base's readline() and utils' menu(), select.list() and
  # askYesNo() (replaced where they live, so a package's own calls ask too) send the host's
  # Pergunta fields through self.oobMessage; the answer comes back as one string: the state
  # ("0" given, "1" cancelled, "2" end of input), then each value on a line of its own, "%", CR
  # and LF percent-encoded. Console reads (scan(""), readLines(stdin()), and "stdin" by name,
  # as the local host has it) ask a line at a time: Rserve's R has no console of its own (its
  # console.input never asks), so base's scan and readLines read the lines through the same
  # question first. A console read cancelled interrupts the command, as on local R.
  trocar <- function(nome, f, lugares) for (l in lugares) {
    bloqueado <- bindingIsLocked(nome, l)
    if (bloqueado) unlockBinding(nome, l)
    assign(nome, f, envir = l)
    if (bloqueado) lockBinding(nome, l)
  }
  utilitarios <- list(asNamespace("utils"))
  if ("package:utils" %in% search()) utilitarios <- c(utilitarios, as.environment("package:utils"))
  if (est$oob) {
    perguntar <- function(tipo, campos) {
      r <- Rserve::self.oobMessage(list("ondrix.pergunta", as.character(tipo), as.character(campos)))
      r <- if (is.character(r) && length(r) && !is.na(r[1L])) r[1L] else "2"
      p <- strsplit(r, "\n", fixed = TRUE)[[1L]]
      v <- vapply(p[-1L], function(x) { x <- utils::URLdecode(x); Encoding(x) <- "UTF-8"; x }, "", USE.NAMES = FALSE)
      if (identical(tipo, 1L) && identical(p[1L], "1")) {
        # What a user's interrupt does: handlers for it run, then back to the top level.
        signalCondition(structure(class = c("interrupt", "condition"), list(message = "interrupted", call = NULL)))
        invokeRestart("abort")
      }
      list(dada = identical(p[1L], "0"), valores = v)
    }
    # Lines typed at the console, each echoed after its prompt, until end of input or `pronta`
    # says the read has what it wanted; `prompt` numbers them as scan() does.
    linhasDoConsole <- function(pronta, prompt) {
      linhas <- character()
      repeat {
        p <- prompt(linhas)
        r <- perguntar(1L, p)
        if (!r$dada) break
        l <- if (length(r$valores)) r$valores[1L] else ""
        cat(p, l, "\n", sep = "")
        linhas <- c(linhas, l)
        if (pronta(linhas)) break
      }
      linhas
    }
    rotulo <- function(x) if (is.null(x) || !length(x)) NA_character_ else as.character(x)[1L]
    trocar("readline", function(prompt = "") {
      r <- perguntar(1L, prompt)
      linha <- if (r$dada && length(r$valores)) r$valores[1L] else ""
      # Echoed as a console shows what was typed after its prompt.
      if (r$dada) cat(prompt, linha, "\n", sep = "")
      linha
    }, list(baseenv()))
    trocar("menu", function(choices, graphics = FALSE, title = NULL) {
      if (!length(choices)) stop("'choices' must have a positive length")
      r <- perguntar(3L, c(rotulo(title), "0", "0", as.character(choices)))
      if (r$dada && length(r$valores)) as.integer(r$valores[1L]) else 0L
    }, utilitarios)
    # graphics = TRUE asks the same: on a server there is no list window to open.
    trocar("select.list", function(choices, preselect = NULL, multiple = FALSE, title = NULL,
                                   graphics = getOption("menu.graphics")) {
      if (!is.null(title) && (!is.character(title) || length(title) != 1))
        stop("'title' must be NULL or a length-1 character vector")
      marcadas <- if (is.null(preselect)) integer() else which(choices %in% preselect)
      if (!multiple) marcadas <- utils::head(marcadas, 1L)
      r <- perguntar(3L, c(rotulo(title), if (multiple) "1" else "0", length(marcadas), marcadas, as.character(choices)))
      escolhidas <- if (r$dada) sort(unique(suppressWarnings(as.integer(r$valores)))) else integer()
      escolhidas <- escolhidas[!is.na(escolhidas) & escolhidas >= 1L & escolhidas <= length(choices)]
      if (multiple) choices[escolhidas] else if (length(escolhidas)) choices[escolhidas[1L]] else ""
    }, utilitarios)
    trocar("askYesNo", function(msg, default = TRUE,
                                prompts = getOption("askYesNo", gettext(c("Yes", "No", "Cancel"))), ...) {
      rotulos <- prompts
      if (is.character(rotulos) && length(rotulos) == 1L) rotulos <- strsplit(rotulos, "/")[[1L]]
      if (!is.character(rotulos) || length(rotulos) != 3L) rotulos <- c("Yes", "No", "Cancel")
      padrao <- if (is.na(default)) NA else if (isTRUE(default)) "TRUE" else "FALSE"
      r <- perguntar(4L, c(paste(msg, collapse = " "), padrao, rotulos))
      if (r$dada && length(r$valores)) r$valores[1L] == "TRUE" else NA
    }, utilitarios)
    # readLines: lines until `n` or end of input (an empty line is a line); scan: until an
    # empty line, end of input, or as many lines, items or records as asked, then R's own scan
    # reads them as text.
    primeiro <- list(
      readLines = quote({
        if (identical(con, "stdin")) con <- stdin()
        if (inherits(con, "terminal") && as.integer(con) == 0L) {
          n <- as.integer(n)
          return(as.environment("ondrix:servidor")$.ondrix_console(
            function(l) n >= 0L && length(l) >= n, function(l) ""))
        }
      }),
      scan = quote({
        if (identical(file, "stdin")) file <- ""
        if (identical(file, "") && missing(text)) {
          # Fields typed so far (records for a list `what`): counted by the separator, not by a
          # scan of its own, which inside another call's arguments brought Rserve's R down.
          itens <- function(l) {
            campos <- unlist(strsplit(trimws(l), if (nzchar(sep)) sep else "[[:space:]]+"))
            k <- sum(nzchar(campos))
            if (is.list(what)) k %/% max(1L, length(what)) else k
          }
          text <- as.environment("ondrix:servidor")$.ondrix_console(function(l) {
            !nzchar(l[length(l)]) || (nlines > 0L && length(l) >= nlines) ||
              (n > 0L && itens(l) >= n) || (nmax > 0L && itens(l) >= nmax)
          }, function(l) paste0(itens(l) + 1L, ": "))
          if (length(text) && !nzchar(text[length(text)])) text <- text[-length(text)]
          if (!length(text)) text <- ""
        }
      }))
    for (f in names(primeiro)) {
      novo <- original <- get(f, envir = baseenv())
      body(novo) <- call("{", primeiro[[f]], body(original))
      trocar(f, novo, list(baseenv()))
    }
    assign(".ondrix_console", linhasDoConsole, envir = e)
  }
  # A path chosen on this computer names nothing on the server: said plainly, with what to do.
  trocar("file.choose", function(new = FALSE)
    stop("file.choose(): este R roda no servidor e não vê os arquivos deste computador. Ponha o arquivo ",
         "no pacote (ele vai com o pacote para o servidor) ou peça o caminho dele no servidor com readline().",
         call. = FALSE), list(baseenv()))
  options(warn = 1)
  raiz <- file.path(normalizePath(getwd()), "ondrix")
  dir.create(raiz, showWarnings = FALSE)
  c(paste(R.version$major, R.version$minor, sep = "."), normalizePath(raiz), as.character(Sys.getpid()),
    if (est$oob) "1" else "0")
)R";

// Turns `n` bytes into 2n lowercase hexadecimal digits, high half of the byte first. Byte 167
// gives 167 >> 4 = 10, so 'a', then 167 & 15 = 7, so '7': "a7". Enviar names folders with the
// result.
std::string Hex(const unsigned char* b, size_t n) {
  static const char h[] = "0123456789abcdef";
  std::string r;
  for (size_t i = 0; i < n; ++i) {
    r.push_back(h[b[i] >> 4]);
    r.push_back(h[b[i] & 15]);
  }
  return r;
}

// Binary mode keeps the bytes as they are on disk, which the content key in Enviar and the copy on
// the server both depend on. An empty file gives an empty string; a file that cannot be opened
// throws, and Enviar lets that exception pass to its caller.
std::string LerArquivoInteiro(const std::string& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  if (!f) throw std::runtime_error("Não foi possível ler " + caminho + ".");
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// An index past the end and a missing value (NA) both give an empty string, so callers can read an
// answer from the server without testing its length first. Where the difference matters, the
// caller must look at `textos` itself.
std::string TextoDe(const qap::TValor& v, size_t i = 0) {
  return v.textos.size() > i && v.textos[i] ? *v.textos[i] : std::string();
}

// One connection to R and what the program knows about it. A request can run the program's waiter
// and listeners while it is in flight, and these can call back into this object: emPedido_ is what
// makes InitConnector, EvaluateNoReturn, Query and DefineList refuse such a nested call instead of
// mixing two requests on one channel. Besides that flag, estado_ decides whether there is a
// connection to talk to, and motivo_ holds the text given when there is none.
class TServidorRserve final : public IStatConnector, public IControleServidor, public IArquivosServidor, private TEstadoPedidos {
 public:
  // Builds the object without connecting; InitConnector does that. The two callbacks hold `this`
  // and run from inside a request of cliente_: Oob takes what R sends one way, and Perguntado
  // returns the text R is waiting for.
  explicit TServidorRserve(TOpcoesServidorRserve opcoes) : opcoes_(std::move(opcoes)) {
    // Reads the member opcoes_, since the parameter was moved from in the initialiser.
    endereco_ = opcoes_.host + ":" + std::to_string(opcoes_.porta);
    cliente_.AoReceberOob = [this](int, const qap::TValor& v) { Oob(v); };
    cliente_.AoPerguntarOob = [this](int, const qap::TValor& v) { return Perguntado(v); };
  }
  ~TServidorRserve() override { cliente_.Fechar(); }

  // Connects, sends the setup code, and keeps the four facts it answers with. On an active
  // connection it changes nothing and succeeds; after the connection has ended it may be called
  // again and starts a new one. Whatever fails on the way closes the client and leaves the state
  // Terminado, with the reason in motivo_.
  int32_t InitConnector(const std::string& name) override {
    if (emPedido_) return Falha(ErroROcupado, "R is busy with another request");
    if (name != "R") return Falha(ErroRInicio, "Unknown connector \"" + name + "\": this server runs R only");
    if (estado_ == TEstado::Ativo) return Sucesso();
    TEmPedido guarda(emPedido_);
    try {
      cliente_.Conectar(opcoes_);
      // Comes before the setup code, which carries accented text in R strings; R has to know that
      // the strings it receives are UTF-8.
      cliente_.Pedir(qap::CMD_setEncoding, qap::ParametroTexto("utf8"));
      // The table code is pasted as the right side of an assignment, so it must be one R
      // expression, and PreparoR then calls it by the name instalarTabelas. Everything runs in a
      // new environment below base, so the setup's variables stay out of the global environment.
      // The value of the last expression comes back: R's version, the connection's folder, the
      // process number, and "1" or "0" for out-of-band messages.
      const qap::TValor info = Avaliar(std::string("local({\n  instalarTabelas <- ") + CodigoFuncoesTabelas + "\n" + PreparoR +
                                       "}, envir = new.env(parent = baseenv()))");
      if (info.textos.size() < 4) throw TErroRserve(TFalhaRserve::Protocolo, "resposta inesperada ao preparar a sessão");
      versaoR_ = TextoDe(info, 0);
      raiz_ = TextoDe(info, 1);
      // A text that is no number gives 0, which ProcessoLocalDoRserve refuses, so no signal is
      // sent to it.
      pid_ = std::atoi(TextoDe(info, 2).c_str());
      oob_ = TextoDe(info, 3) == "1";
      // Rserve before 1.8 takes no value as a command: then it goes as text.
      comandoComoValor_ = true;
      // The probe is an empty command. It parses to no expressions, so the promise becomes a bare
      // `{` call that yields NULL, and .ondrix_ok finds nothing left over: a server that takes
      // values answers ok. The flag is set to true first because MensagemComando reads it to
      // choose the form, and it may still be false from an earlier connection.
      comandoComoValor_ = cliente_.PedirCodificado(MensagemComando("")).ok;
      // Needs pid_, so it must stay after the answer of the setup has been read.
      podeInterromper_ = ProcessoLocalDoRserve();
      estado_ = TEstado::Ativo;
      motivo_.clear();
      // The remembered copies lie under the folder of the connection that received them. Kept over
      // a new connection, they would make Enviar return an old folder instead of sending the files
      // again.
      enviados_.clear();
    } catch (const std::exception& e) {
      cliente_.Fechar();
      estado_ = TEstado::Terminado;
      motivo_ = e.what();
      // One handler takes connection, protocol and other errors alike, so the kind has to be asked
      // for here. aoRecusarSenha is called just for a refused authentication, before the failure
      // is returned.
      const auto* rserve = dynamic_cast<const TErroRserve*>(&e);
      if (rserve && rserve->Falha() == TFalhaRserve::Autenticacao && opcoes_.aoRecusarSenha) opcoes_.aoRecusarSenha();
      return Falha(ErroRInicio, e.what());
    }
    return Sucesso();
  }

  // Closing twice, or before a start, succeeds and leaves motivo_ as it was. The end listener is
  // not called: it hears of connections that were lost, not of one closed by this call.
  int32_t CloseConnector() override {
    if (emPedido_) return Falha(ErroROcupado, "R is busy with another request");
    if (estado_ == TEstado::Ativo) {
      cliente_.Fechar();
      estado_ = TEstado::Terminado;
      motivo_ = "A conexão com o servidor " + endereco_ + " foi fechada.";
    }
    return Sucesso();
  }

  // Runs one command and reports its outcome through the error code and message. With out-of-band
  // messages the output has already reached the listeners through Oob by the time the answer
  // comes. Without them, a command that left output ends as if it had failed; the second request
  // then fetches what was kept, and its fourth element tells success from a real error.
  int32_t EvaluateNoReturn(const std::string& expression) override {
    if (emPedido_) return Falha(ErroROcupado, "R is busy with another request");
    if (estado_ != TEstado::Ativo) return Falha(ErroRTerminado, motivo_);
    // An interrupt recorded during an earlier wait and not yet consumed stops this command before
    // it is sent. The exchange clears the flag, so a single command is refused for one interrupt.
    if (std::exchange(interrupcaoPendente_, false)) return Falha(ErroRComando, "Error: interrupted");
    // Rserve cuts a text at its first zero byte; the local host refuses such a command too.
    if (expression.find('\0') != std::string::npos) {
      const std::string mensagem = "Error: embedded nul in string\n";
      // This command never reaches R, so no error text will come back through the sinks; the
      // message is delivered from here instead.
      Entregar(TCanalSaida::Erro, mensagem);
      return Falha(ErroRComando, mensagem);
    }
    TEmPedido guarda(emPedido_);
    // The flag belongs to one command. Left set from the last one, it would turn an ordinary error
    // of this one into "interrupted".
    leituraCancelada_ = false;
    // One request: what R needs after the command runs in the same evaluation, and only when
    // the command failed or left something for the program (output kept without oob, tables)
    // is its end asked for.
    qap::TValor fim;
    // Stays false when the request for .ondrix_fim() is refused, which is later reported as an
    // interruption, since there is then no message of R's to give.
    bool fimLido = false;
    try {
      const TRespostaRserve r = cliente_.PedirCodificado(MensagemComando(expression));
      // voidEval's bare answer: the shortest; a command that printed without oob (or sent a
      // table) is rarer than one that did not, and costs one more request.
      if (r.ok) return Sucesso();
      // 127 is the status after which the kept output is asked for: both a command that failed in
      // R and one that .ondrix_ok ended through the "abort" restart go on from here. With another
      // status the code is put in the message and nothing more is requested.
      if (r.status != 127)
        return Falha(ErroRComando, "Error: the server refused the command (código " + std::to_string(r.status) + ")");
      // An interrupt that lands in this request leaves what the command printed for the next one.
      const TRespostaRserve f = cliente_.Pedir(qap::CMD_eval, qap::ParametroTexto(".ondrix_fim()"));
      if (f.ok) {
        fim = qap::ValorDaResposta(f.dados);
        fimLido = true;
      }
    } catch (const TErroRserve& e) {
      // Perdido comes first because it stores the text in motivo_ that the next line returns. If
      // Kill ended the connection during the wait, Perdido changes nothing and the text stays "R
      // was killed".
      Perdido(e.what());
      return Falha(ErroRTerminado, motivo_);
    } catch (const qap::TErroQap& e) {
      // An answer that cannot be decoded ends the connection as well: after it there is no telling
      // where the next answer begins.
      Perdido(std::string("O servidor mandou uma resposta recusada: ") + e.what());
      return Falha(ErroRTerminado, motivo_);
    }
    // The shape must match the list built by `fim` in the setup code, which has five elements with
    // the tables last. The indexes 0 to 4 used below rely on this check.
    if (fimLido && (fim.elementos.size() < 5 || fim.elementos[4].tipo != qap::TValor::TTipo::Lista)) {
      Perdido("O servidor " + endereco_ + " mandou uma resposta inesperada.");
      return Falha(ErroRTerminado, motivo_);
    }
    if (fimLido) {
      // The tables in their places in the output, then R's messages.
      const std::string saida = TextoDe(fim.elementos[0]);
      size_t feito = 0;
      for (const qap::TValor& p : fim.elementos[4].elementos) {
        // A piece without a place, a type or data is passed over; the text around it is still
        // delivered in full.
        if (p.elementos.size() < 3 || p.elementos[0].inteiros.empty() || p.elementos[1].inteiros.empty()) continue;
        // A missing or negative place becomes 0 and is then raised to `feito`, and one past the
        // end is lowered to the output's size, so no text is repeated or read out of range. The
        // clamp needs its lower bound to be no greater than the upper one, which holds because
        // `feito` takes only clamped values.
        const size_t lugar = std::clamp<size_t>(static_cast<size_t>(std::max(0, p.elementos[0].inteiros[0].value_or(0))),
                                                feito, saida.size());
        if (lugar > feito) Entregar(TCanalSaida::Saida, std::string_view(saida).substr(feito, lugar - feito));
        feito = lugar;
        EntregarPeca(p.elementos[1].inteiros[0].value_or(0), p.elementos[2]);
      }
      if (feito < saida.size()) Entregar(TCanalSaida::Saida, std::string_view(saida).substr(feito));
      // The error text has no places recorded against the output, so it follows as one block.
      const std::string erros = TextoDe(fim.elementos[1]);
      if (!erros.empty()) Entregar(TCanalSaida::Erro, erros);
      // .ondrix_ok sets this to TRUE when it ends the request on purpose. A command that failed
      // never got as far as .ondrix_ok, so the value is still FALSE and the error is reported
      // below.
      if (!fim.elementos[3].logicos.empty() && fim.elementos[3].logicos[0].value_or(false)) return Sucesso();
    }
    // The exchange stands first in the condition so that it runs, and clears the flag, even when
    // leituraCancelada_ is already true. The other way round, a leftover interrupt would refuse
    // the next command.
    const bool interrompida = std::exchange(interrupcaoPendente_, false) || leituraCancelada_;
    // Tested before R's message is used: geterrmessage() holds the last error, and an interrupt is
    // not an error, so the text there could belong to an earlier command.
    if (interrompida || !fimLido) return Falha(ErroRComando, "Error: interrupted");
    return Falha(ErroRComando, TextoDe(fim.elementos[2]));
  }

  // The 0 returned is the result of this call itself; the outcome of the last request goes out
  // through `code`.
  int32_t GetErrorCode(int32_t& code) override {
    code = codigo_;
    return 0;
  }
  int32_t GetErrorMessage(std::string& message) override {
    message = mensagem_;
    return 0;
  }
  std::string ErrorDescription() const override { return descricao_; }

  // The channel is busy while a command runs, so the interrupt goes around it, as a SIGINT to the
  // R process. That needs R on this machine, as podeInterromper_ says; otherwise nothing happens.
  void Interrupt() override {
    if (estado_ != TEstado::Ativo || !podeInterromper_) return;
    kill(pid_, SIGINT);
    // Recorded only while a waiter is installed. The flag ends the loop in Esperar, makes the
    // failed command say "interrupted", or refuses the next command if the signal came too late
    // for this one.
    if (espera_) interrupcaoPendente_ = true;
  }
  // Evaluates `codigo` in the global environment and returns its value as strings. The code
  // travels as a string literal and is parsed inside tryCatch, so a syntax error and a run-time
  // error both come back as ordinary values: list(TRUE, texts) or list(FALSE, message). `1:3`
  // gives "1", "2" and "3". On failure `valores` stays empty.
  int32_t Query(const std::string& codigo, std::vector<std::optional<std::string>>& valores) override {
    valores.clear();
    if (emPedido_) return Falha(ErroROcupado, "R is busy with another request");
    if (estado_ != TEstado::Ativo) return Falha(ErroRTerminado, motivo_);
    TEmPedido guarda(emPedido_);
    qap::TValor r;
    try {
      r = Avaliar("tryCatch(list(TRUE, { v <- eval(parse(text = \"" + LiteralR(codigo) +
                  "\", keep.source = FALSE), globalenv()); if (is.character(v)) v else as.character(v) }), "
                  "error = function(e) list(FALSE, paste0('Error: ', conditionMessage(e))))");
    } catch (const TErroRserve& e) {
      // R refused the request outside the tryCatch, but the channel still works, so the connection
      // is kept. Other kinds mean that it is gone.
      if (e.Falha() == TFalhaRserve::Comando) return Falha(ErroRComando, e.what());
      Perdido(e.what());
      return Falha(ErroRTerminado, motivo_);
    } catch (const qap::TErroQap& e) {
      Perdido(std::string("O servidor mandou uma resposta recusada: ") + e.what());
      return Falha(ErroRTerminado, motivo_);
    }
    // The first element must hold the TRUE or FALSE marker before either branch can trust what the
    // second one means.
    if (r.elementos.size() < 2 || r.elementos[0].logicos.empty()) return Falha(ErroRComando, "Error: unexpected answer");
    if (!r.elementos[0].logicos[0].value_or(false)) return Falha(ErroRComando, TextoDe(r.elementos[1]));
    valores = r.elementos[1].textos;
    return Sucesso();
  }

  // Builds the list as a named R value and assigns it to `name` on the server. Failures are told
  // through `error` alone: the code and message of the last request, as GetErrorCode and
  // GetErrorMessage give them, are left untouched.
  bool DefineList(const std::string& name, const TListaR& values, std::string& error) override {
    if (emPedido_ || estado_ != TEstado::Ativo) {
      error = emPedido_ ? "R is busy with another request" : motivo_;
      return false;
    }
    // The list goes as a QAP1 value (CMD_setSEXP): data, never R code.
    qap::TValor lista;
    lista.tipo = qap::TValor::TTipo::Lista;
    qap::TValor nomes;
    nomes.tipo = qap::TValor::TTipo::Textos;
    // Names and elements are filled in step, so position i of one belongs to position i of the
    // other. Items a = 1 and b = "x" give the names {"a", "b"} beside two one-element vectors.
    for (const TItemR& item : values) {
      nomes.textos.emplace_back(item.nome);
      qap::TValor v;
      using T = TValorR::TTipo;
      switch (item.valor.tipo) {
        // A null item keeps the default TValor and is still added below; leaving it out would
        // shift the names of the items after it.
        case T::Nulo:
          break;
        case T::Logico:
          v.tipo = qap::TValor::TTipo::Logicos;
          for (int32_t x : item.valor.inteiros) v.logicos.emplace_back(x != 0);
          break;
        case T::Inteiro:
          v.tipo = qap::TValor::TTipo::Inteiros;
          for (int32_t x : item.valor.inteiros) v.inteiros.emplace_back(x);
          break;
        case T::Numerico:
          v.tipo = qap::TValor::TTipo::Reais;
          v.reais = item.valor.numeros;
          break;
        case T::Texto:
          v.tipo = qap::TValor::TTipo::Textos;
          for (const auto& t : item.valor.textos) v.textos.emplace_back(t);
          break;
      }
      lista.elementos.push_back(std::move(v));
    }
    // In R the names of a list are an attribute: a tagged list whose entry "names" holds the text
    // vector. Without it the elements would arrive unnamed.
    lista.atributos = std::make_shared<qap::TValor>();
    lista.atributos->tipo = qap::TValor::TTipo::ListaRotulada;
    lista.atributos->elementos.push_back(std::move(nomes));
    lista.atributos->nomes.push_back("names");
    TEmPedido guarda(emPedido_);
    try {
      // The payload is two parameters in a row, the variable's name and then the encoded value. A
      // refusal by the server leaves the connection in use.
      const TRespostaRserve r =
          cliente_.Pedir(qap::CMD_setSEXP, qap::ParametroTexto(name) + qap::Parametro(qap::DT_SEXP, qap::CodificarValor(lista)));
      if (r.ok) return true;
      error = "O servidor recusou definir " + name + " (código " + std::to_string(r.status) + ").";
    } catch (const qap::TErroQap& e) {
      error = e.what();
    } catch (const TErroRserve& e) {
      Perdido(e.what());
      error = e.what();
    }
    return false;
  }

  // The listener gets a pointer to pergunta_, which lasts only until the question ends, and a null
  // pointer when the question is over without an answer. It must not keep the pointer beyond that.
  void SetQuestionListener(std::function<void(const TPerguntaR*)> f) override { perguntaListener_ = std::move(f); }

  // Only stores the answer; the loop in Esperar notices it when the waiter returns. Without an
  // open question, or once an answer has been given, the call does nothing, so the first answer
  // counts.
  void Answer(const TRespostaR& r) override {
    if (!pergunta_ || resposta_) return;
    // Each value starts with a line feed, since R splits the answer at line feeds and then decodes
    // each part. The percent sign is encoded too, or typed text such as "%0A" would turn into a
    // line break: "50%" travels as "50%25".
    auto valor = [](const std::string& t) {
      std::string c;
      for (char ch : t) {
        if (ch == '%') c += "%25";
        else if (ch == '\n') c += "%0A";
        else if (ch == '\r') c += "%0D";
        else c += ch;
      }
      return "\n" + c;
    };
    // The first line is the state: "0" given, "1" cancelled, "2" end of input. Values follow a
    // given answer alone.
    std::string texto = r.estado == TRespostaR::TEstado::Dada ? "0" : r.estado == TRespostaR::TEstado::Cancelada ? "1" : "2";
    if (r.estado == TRespostaR::TEstado::Dada) switch (pergunta_->tipo) {
        case TPerguntaR::TTipo::Linha: texto += valor(r.texto); break;
        case TPerguntaR::TTipo::Arquivo:
        case TPerguntaR::TTipo::Arquivos:
          for (const auto& c : r.caminhos) texto += valor(c);
          break;
        case TPerguntaR::TTipo::Lista:
          // Positions count from 0 here and from 1 in R. Choosing the first and the third entry
          // gives "0", "1" and "3", each on its own line.
          for (int i : r.escolhidas) texto += valor(std::to_string(i + 1));
          break;
        // askYesNo in the setup code compares the value with "TRUE". Its third choice is the
        // cancelled state, which R sees as NA.
        case TPerguntaR::TTipo::SimNao: texto += valor(r.sim ? "TRUE" : "FALSE"); break;
      }
    resposta_ = std::move(texto);
  }

  // True when the R process was found on this machine; Interrupt and Kill send signals under the
  // same condition.
  bool PodeInterromper() const override { return podeInterromper_; }
  // False means that output arrives in one go when the command ends, from the kept text.
  bool SaidaDuranteComando() const override { return oob_; }

  void Kill() override {
    if (estado_ != TEstado::Ativo) return;
    // On this machine the connection's R is ended too; elsewhere it finishes its command alone.
    if (podeInterromper_) kill(pid_, SIGKILL);
    // Kill can be called by the waiter while a request is in flight. That request then fails and
    // reaches Perdido, which returns at once because the state is already Terminado; so the reason
    // stays "R was killed" and the end listener is not called.
    cliente_.Abortar();
    estado_ = TEstado::Terminado;
    motivo_ = "R was killed";
  }

  void SetOutputListener(std::function<void(TCanalSaida, std::string_view)> f) override { saida_ = std::move(f); }
  void SetEndListener(std::function<void(const std::string&)> f) override { fimListener_ = std::move(f); }
  // The same function is held in two places: the client uses it while it waits for an answer, and
  // Esperar while the user answers a question. Both have to change together.
  void SetWaiter(std::function<void(int fd)> f) override {
    espera_ = std::move(f);
    cliente_.Espera = espera_;
    // Without a waiter nobody is watching a command any more, so a leftover interrupt is dropped
    // instead of refusing a later command.
    if (!espera_) interrupcaoPendente_ = false;
  }
  // Gives -1 when there is no connection to watch.
  int ChannelDescriptor() const override { return estado_ == TEstado::Ativo ? cliente_.Descritor() : -1; }
  // For the time between requests. During one, what is readable on the channel belongs to that
  // request, so nothing may be looked at here.
  void ProcessPending() override {
    if (emPedido_ || estado_ != TEstado::Ativo) return;
    if (!cliente_.VerificarOcioso()) Terminou("A conexão com o servidor " + endereco_ + " caiu.");
  }
  // Sets a deadline on the client and returns without waiting. The steady clock keeps the deadline
  // from moving when the system time is changed.
  void BeginRelease() override {
    cliente_.DefinirPrazo(Relogio::now() + std::chrono::milliseconds(opcoes_.msPrazoSaida));
  }

  // Gives the folder on the server that stands for a local one, sending the files if needed. While
  // connected the result ends in "/", so a file name can be appended to it. Without a connection
  // the local path comes back unchanged. If the server refuses a file, the exception from Enviar
  // passes to the caller.
  std::string PastaParaR(const std::string& pasta) override {
    if (estado_ != TEstado::Ativo) return pasta;
    // Trailing slashes are removed so that "/a/b/" and "/a/b" compare equal and share one entry in
    // enviados_. The size test keeps the root "/" from becoming empty.
    std::string local = pasta;
    while (local.size() > 1 && local.back() == '/') local.pop_back();
    std::string programa = PastaAplicacao;
    while (programa.size() > 1 && programa.back() == '/') programa.pop_back();
    std::string temp = PastaTemp;
    while (temp.size() > 1 && temp.back() == '/') temp.pop_back();
    // The extraction root holds the packages' folders and the catalogue's records, no package:
    // nothing of it goes to the server.
    if (local == programa || local == temp) return raiz_ + "/";
    // Another folder of folders has nothing to send either: R works in the connection's.
    bool temArquivos = false;
    std::error_code ec;
    // Just the files directly in the folder count, as Enviar does not descend into subfolders. If
    // the folder cannot be opened the loop has nothing to visit and the connection's own folder is
    // used.
    for (const auto& e : std::filesystem::directory_iterator(local, ec))
      if (e.is_regular_file(ec)) temArquivos = true;
    if (!temArquivos) return raiz_ + "/";
    return Enviar(local) + "/";
  }

  // Lists the files in the server's copy of a local folder, as paths relative to it. A folder that
  // was never sent stands for the connection's own folder, as PastaRemotaDe says.
  std::vector<std::string> ArquivosNoServidor(const std::string& pastaLocal) override {
    const std::string remota = PastaRemotaDe(pastaLocal);
    const std::string raiz = "\"" + LiteralR(remota) + "\"";
    // Only files whose real path stays inside the folder: a link a run left pointing elsewhere
    // is not listed.
    const qap::TValor v = Avaliar("local({ r <- normalizePath(" + raiz +
                                  "); f <- list.files(r, recursive = TRUE, all.files = TRUE, no.. = TRUE); "
                                  "f[startsWith(normalizePath(file.path(r, f)), paste0(r, '/')) & "
                                  "!dir.exists(file.path(r, f))] })");
    std::vector<std::string> r;
    // The names are text from the server and will be joined to a local path by Baixar, so they are
    // checked here as well, whatever R has already filtered. Missing values are dropped.
    for (const auto& t : v.textos)
      if (t && CaminhoRelativoSeguro(*t)) r.push_back(*t);
    return r;
  }

  void Baixar(const std::string& pastaLocal, const std::string& relativo, const std::string& destino) override {
    // Tested before the path is joined: joining an absolute path to `destino` would replace it,
    // and ".." parts would climb out of it.
    if (!CaminhoRelativoSeguro(relativo))
      throw std::runtime_error("O servidor indicou um caminho fora da pasta da conexão: " + relativo);
    TEmPedido guarda(emPedido_);
    // The whole file is read before a local folder is created, so a failed read leaves nothing
    // behind in `destino`.
    const std::string conteudo = LerRemoto(PastaRemotaDe(pastaLocal) + "/" + relativo, relativo);
    const std::filesystem::path alvo = std::filesystem::path(destino) / relativo;
    std::filesystem::create_directories(alvo.parent_path());
    GravarArquivo(alvo.string(), conteudo);
  }

  // On a server there are no R windows: whatever the local choice, plots are captured, in R
  // there, into a folder of the connection's own, fetched here when the run ends.
  void BeginPlotCapture(TModoGraficos, const std::string& pasta) override {
    // A non-empty pastaGraficos_ means that a capture is running on the server. It is emptied
    // first and set after R has accepted the start, so after a failed start EndPlotCapture does
    // nothing.
    pastaGraficos_.clear();
    if (pasta.empty() || emPedido_ || estado_ != TEstado::Ativo) return;
    // The counter gives each capture a folder of its own, graficos/1, then graficos/2, so the
    // pages of one run cannot mix with those of another. A number is used up even when the start
    // fails.
    const std::string remota = raiz_ + "/graficos/" + std::to_string(++capturas_);
    TEmPedido guarda(emPedido_);
    try {
      Avaliar(".ondrix_graficos_inicio(\"" + LiteralR(remota) + "\")");
      pastaGraficos_ = pasta;
      graficosRemotos_ = remota;
    } catch (const TErroRserve& e) {
      // When R itself refuses, the run simply goes on without captured plots; other failures mean
      // that the connection is lost.
      if (e.Falha() != TFalhaRserve::Comando) Perdido(e.what());
    } catch (const qap::TErroQap& e) {
      Perdido(std::string("O servidor mandou uma resposta recusada: ") + e.what());
    }
  }

  // Ends the capture in R, which draws the pages into files, then copies them into the local
  // folder and hands them to the listener. Pages fetched before a failure are still handed over.
  void EndPlotCapture() override {
    if (pastaGraficos_.empty() || emPedido_ || estado_ != TEstado::Ativo) return;
    // Taking the folder out of the member ends the capture on this side at once, so a second call
    // returns early even if this one fails.
    const std::string pasta = std::exchange(pastaGraficos_, {});
    std::vector<TGraficoCapturado> paginas;
    TEmPedido guarda(emPedido_);
    try {
      const qap::TValor v = Avaliar(".ondrix_graficos_fim()");
      if (v.elementos.size() < 4) throw qap::TErroQap("resposta inesperada ao terminar a captura");
      const auto& numeros = v.elementos[0].inteiros;
      const auto& larguras = v.elementos[1].inteiros;
      const auto& alturas = v.elementos[2].inteiros;
      const auto& erros = v.elementos[3].textos;
      // The four vectors describe the same pages by position. Equal lengths are required because
      // the loop indexes all of them with the same `i`.
      if (larguras.size() != numeros.size() || alturas.size() != numeros.size() || erros.size() != numeros.size())
        throw qap::TErroQap("resposta inesperada ao terminar a captura");
      std::error_code ec;
      std::filesystem::create_directories(pasta, ec);
      for (size_t i = 0; i < numeros.size(); ++i) {
        TGraficoCapturado g;
        g.pasta = pasta;
        // Counted here from 1, in step with the sprintf("grafico-%03d", i) of the setup code, so
        // the third page is "grafico-003" on both sides. The numbers sent by R serve only for
        // their count.
        g.numero = static_cast<int>(i + 1);
        g.erro = erros[i].value_or("");
        // For a page that R could not draw, R has removed its files, so there is nothing to fetch;
        // the page is passed on with its error text.
        if (g.erro.empty()) {
          // The names are made here, never taken from the server: each stays in its folder.
          char nome[32];
          // Pairs each extension with the field that receives the local path. The field is filled
          // after the file has been written, so a path that is set names a file that was stored.
          for (auto [ext, campo] : {std::pair{"png", &g.png}, {"svg", &g.svg}, {"pdf", &g.pdf}}) {
            std::snprintf(nome, sizeof nome, "grafico-%03d.%s", g.numero, ext);
            const std::string local = (std::filesystem::path(pasta) / nome).string();
            GravarArquivo(local, LerRemoto(graficosRemotos_ + "/" + nome, nome));
            *campo = local;
          }
          // R measures pages at 192 pixels per inch: a 7 inch page is 7 * 192 = 1344 pixels wide.
          g.larguraPx = larguras[i].value_or(0);
          g.alturaPx = alturas[i].value_or(0);
        }
        paginas.push_back(std::move(g));
      }
      // Runs after the last page has been copied. If R refuses it, the pages gathered so far are
      // still delivered below.
      Avaliar("unlink(\"" + LiteralR(graficosRemotos_) + "\", recursive = TRUE)");
    } catch (const TErroRserve& e) {
      if (e.Falha() != TFalhaRserve::Comando) Perdido(e.what());
    } catch (const qap::TErroQap& e) {
      Perdido(std::string("O servidor mandou uma resposta recusada: ") + e.what());
    } catch (const std::exception& e) {
      // A page that could not be fetched or written here is reported as failed.
      TGraficoCapturado g;
      g.pasta = pasta;
      // The page being fetched had not been added yet, so the next number is its own: with two
      // pages stored, the failed one is 3.
      g.numero = static_cast<int>(paginas.size() + 1);
      g.erro = e.what();
      paginas.push_back(std::move(g));
    }
    // The listener is called once everything has been fetched, in page order. The busy flag is
    // still held, so a command started from the listener is refused.
    if (graficos_)
      for (const TGraficoCapturado& g : paginas) graficos_(g);
  }

  void SetPlotListener(std::function<void(const TGraficoCapturado&)> f) override { graficos_ = std::move(f); }
  void SetStructuredListener(std::function<void(const protocolo::TBlocoEstruturado&)> f) override { estruturados_ = std::move(f); }

  std::string Endereco() const override { return endereco_; }
  std::string VersaoR() const override { return versaoR_; }

 private:
  // Parado is the state before the first start and is not returned to. A failed start, a close, a
  // kill and a lost connection lead to Terminado, from which InitConnector can start again.
  enum class TEstado { Parado, Ativo, Terminado };


  // The value of `codigo` evaluated on the server (CMD_eval). TErroRserve(Comando) when R
  // refused it; others when the connection failed.
  qap::TValor Avaliar(const std::string& codigo) {
    // The refusal carries a status but not R's message. A caller that needs the message has to
    // catch the error inside R and return it as a value, as Query does.
    const TRespostaRserve r = cliente_.Pedir(qap::CMD_eval, qap::ParametroTexto(codigo));
    if (!r.ok) throw TErroRserve(TFalhaRserve::Comando, "Error in R (código " + std::to_string(r.status) + ")");
    return qap::ValorDaResposta(r.dados);
  }

  // R asks through an OOB message and waits for its answer: the listener hears the question,
  // and the waiter runs (the window's dialog with it) until the answer comes, R is interrupted
  // or the connection goes. Without a listener, or outside a request's wait, R hears end of input.
  std::string Perguntado(const qap::TValor& v) {
    const std::string tipo = v.elementos.empty() ? std::string() : TextoDe(v.elementos[0]);
    // The message has three parts: the marker, the kind of question, and its fields. Anything else
    // is not a question.
    if (v.elementos.size() < 3 || tipo != "ondrix.pergunta") return std::string();
    // A missing field is written differently from an empty one, so a menu without a title, which
    // the setup code sends as NA, is not confused with one whose title is "".
    std::string campos;
    for (const auto& c : v.elementos[2].textos)
      if (c) protocolo::AcrescentarValor(campos, *c);
      else protocolo::AcrescentarNA(campos);
    // The setup code sends the kind as text, so it is turned back into a number here.
    const std::optional<TPerguntaR> pergunta = LerPergunta(std::atoi(TextoDe(v.elementos[1]).c_str()), campos);
    // A question that cannot be read is answered as cancelled. For a console read (kind 1) R then
    // interrupts the command; the other kinds return their value for a cancelled question.
    if (!pergunta) return "1";
    bool cancelada = false;
    std::string r = Esperar(*pergunta, cancelada);
    // A console read the user cancelled stops the command there (R raises the interrupt), as
    // it does on local R: the command's failure then says so.
    if (cancelada && pergunta->tipo == TPerguntaR::TTipo::Linha) leituraCancelada_ = true;
    return r;
  }

  // Hears the question and waits for its answer as R is given it; `cancelada` says the user
  // cancelled (not an interrupt, a Kill or the channel closing).
  std::string Esperar(const TPerguntaR& pergunta, bool& cancelada) {
    // "2" is the end of input: without someone to hear the question or a waiter to run the window,
    // waiting could not end.
    if (!perguntaListener_ || !espera_) return "2";
    // The copy in the member outlives the listener's call and tells Answer which kind of value to
    // write.
    pergunta_ = pergunta;
    // Must come before the listener is called: a listener may answer at once, from inside the
    // call, and a later reset would throw that answer away.
    resposta_.reset();
    try {
      perguntaListener_(&*pergunta_);
    } catch (...) {
      // A listener's failure must not leave R waiting for an answer nobody will give.
      if (!resposta_) resposta_ = "1";
    }
    // The waiter may return without an answer, so each condition is tested again after it: an
    // answer, an interrupt, a Kill that changed the state, a waiter that was removed, a channel
    // that closed.
    while (!resposta_ && !interrupcaoPendente_ && estado_ == TEstado::Ativo && espera_ && !CanalFechado())
      espera_(cliente_.Descritor());
    // An unanswered question and one the user cancelled both send "1" to R. `semResposta` keeps
    // them apart here, so that an interrupt is not taken for a cancelled read.
    std::string r = resposta_.value_or("1");
    const bool semResposta = !resposta_;
    cancelada = !semResposta && r == "1";
    // Cleared before the listener hears the end, so an Answer called from there finds no open
    // question and is ignored.
    pergunta_.reset();
    resposta_.reset();
    if (semResposta && perguntaListener_) {
      try {
        // Tells the listener that the question is over so it can put its dialog away. After an
        // answer this is not sent, since the answer came from that side.
        perguntaListener_(nullptr);
      } catch (...) {
      }
    }
    return r;
  }

  // While R waits for an answer it sends nothing: a readable channel then means it closed.
  bool CanalFechado() const {
    const int fd = cliente_.Descritor();
    // No descriptor counts as closed, which ends the wait in Esperar.
    if (fd < 0) return true;
    pollfd p{fd, POLLIN, 0};
    // With a timeout of 0 this looks without blocking; nothing to report means that the channel is
    // still open.
    if (poll(&p, 1, 0) <= 0) return false;
    char c;
    // Peeking leaves the bytes in place for the client. A result of 0 is the end of the stream;
    // bytes waiting, or an error of recv, do not count as closed.
    return (p.revents & (POLLHUP | POLLERR)) || recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  }

  // The whole of the server's file `remota` (inside the connection's folder), `nome` for messages.
  std::string LerRemoto(const std::string& remota, const std::string& nome) {
    std::string conteudo;
    try {
      // Opening selects the file for the read requests that follow, which carry no name of their
      // own.
      if (!cliente_.Pedir(qap::CMD_openFile, qap::ParametroTexto(remota)).ok)
        throw std::runtime_error("O servidor não abriu " + nome + ".");
      for (;;) {
        // Asks for at most 1 << 20 = 1048576 bytes at a time until an empty answer marks the end
        // of the file. A file of 2.5 MiB read in full pieces takes three answers with data and a
        // fourth, empty one.
        const TRespostaRserve r = cliente_.Pedir(qap::CMD_readFile, qap::ParametroInteiro(1 << 20));
        if (!r.ok) throw std::runtime_error("O servidor não leu " + nome + ".");
        if (r.dados.empty()) break;
        conteudo += r.dados;
      }
      cliente_.Pedir(qap::CMD_closeFile, {});
    } catch (const TErroRserve& e) {
      // The connection is marked as lost where that is the cause; the error then goes on as a
      // plain runtime error, so callers can treat it as a file that could not be fetched.
      if (e.Falha() != TFalhaRserve::Comando) Perdido(e.what());
      throw std::runtime_error(e.what());
    }
    return conteudo;
  }

  // The request of one command: `{`(.ondrix_analisar("<comando>"), .ondrix_cmd, .ondrix_ok())
  // as a value, so Rserve parses nothing; as text on servers that take no values.
  const std::string& MensagemComando(const std::string& comando) {
    // Either form puts the three steps in one request, so a command that fails to parse or run
    // stops it before .ondrix_ok. In the text form the command is a string literal, so its own
    // quotes and line breaks cannot change the three lines around it. The reference returned is to
    // pedido_ and is good until the next call overwrites it.
    if (comandoComoValor_)
      qap::CodificarBlocoComTexto(pedido_, qap::CMD_voidEval, ".ondrix_analisar", comando, ".ondrix_cmd", ".ondrix_ok");
    else
      pedido_ = qap::Codificar(qap::CMD_voidEval, qap::ParametroTexto(".ondrix_analisar(\"" + LiteralR(comando) +
                                                                         "\")\n.ondrix_cmd\n.ondrix_ok()"));
    return pedido_;
  }

  // Both paths of a table or text piece meet here: sent during the command through Oob, or kept
  // for the end of it. The conversion is passed as a function, and lines about a piece go to the
  // error channel.
  void EntregarPeca(int32_t tipo, const qap::TValor& dados) {
    EntregarPecaEstruturada(
        estruturados_, [&] { return PecaDoServidor(tipo, dados); },
        [this](const std::string& linha) { Entregar(TCanalSaida::Erro, linha); });
  }

  // Sorts what R sends while a request is in flight into pieces, output and error text. Other
  // markers are ignored.
  void Oob(const qap::TValor& v) {
    // The probe message of the setup code, a list with one element, ends here without effect.
    if (v.elementos.size() < 2) return;
    const std::string tipo = TextoDe(v.elementos[0]);
    if (tipo == "ondrix.estruturado") {
      if (v.elementos.size() >= 3 && !v.elementos[1].inteiros.empty())
        EntregarPeca(v.elementos[1].inteiros[0].value_or(0), v.elementos[2]);
      return;
    }
    const std::string texto = TextoDe(v.elementos[1]);
    if (tipo == "console.out")
      Entregar(TCanalSaida::Saida, texto);
    else if (tipo == "console.err" || tipo == "console.msg")
      Entregar(TCanalSaida::Erro, tipo == "console.msg" ? texto + "\n" : texto);
  }

  void Entregar(TCanalSaida canal, std::string_view texto) {
    // Without a listener the text is dropped.
    if (!saida_) return;
    try {
      saida_(canal, texto);
    } catch (...) {
      // A listener's failure must not lose the request in flight.
    }
  }

  // The command could not be sent or its answer did not come: the connection is gone, and
  // nothing is sent again on its own.
  void Perdido(const std::string& motivo) {
    // Keeps the first reason and calls the end listener once: a connection already ended, by Kill
    // for example, is left as it is.
    if (estado_ != TEstado::Ativo) return;
    cliente_.Fechar();
    estado_ = TEstado::Terminado;
    motivo_ = motivo;
    // Called last, so the listener already sees a closed connection and its reason.
    if (fimListener_) fimListener_(motivo_);
  }

  // For a connection found dead between requests. No request is there to return the failure, so it
  // is recorded here with Falha; the callers of Perdido that return a code do that themselves.
  void Terminou(const std::string& motivo) {
    cliente_.Fechar();
    estado_ = TEstado::Terminado;
    motivo_ = motivo;
    Falha(ErroRTerminado, motivo_);
    if (fimListener_) fimListener_(motivo_);
  }

  // The connection's R is a process of this machine that this program may signal.
  bool ProcessoLocalDoRserve() const {
    // Signal 0 sends nothing and only tests that the process exists and may be signalled. The test
    // for a positive number is needed because kill() takes 0 and negative numbers for process
    // groups.
    if (!cliente_.Loopback() || pid_ <= 0 || kill(pid_, 0) != 0) return false;
    // A loopback address alone does not prove that R runs here, as a forwarded port looks the
    // same; the number could then belong to some other local process. So its command line has to
    // mention Rserve too. If it cannot be read the text is empty and the answer is no.
    std::ifstream f("/proc/" + std::to_string(pid_) + "/cmdline", std::ios::binary);
    std::string linha((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return linha.find("Rserve") != std::string::npos || linha.find("Rsrv") != std::string::npos;
  }

  // The local path is trimmed as in PastaParaR so that the same key is found. A folder with no
  // entry maps to raiz_, which is also what PastaParaR gives for the folders it does not send.
  std::string PastaRemotaDe(const std::string& pastaLocal) {
    std::string local = pastaLocal;
    while (local.size() > 1 && local.back() == '/') local.pop_back();
    const auto i = enviados_.find(local);
    if (i != enviados_.end()) return i->second.second;
    return raiz_;
  }

  // Copies the regular files of `local` (flat, as packages are extracted) into a folder named
  // by their content under the connection's folder, unless the same content went already.
  std::string Enviar(const std::string& local) {
    std::vector<std::pair<std::string, std::string>> arquivos;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(local, ec))
      if (e.is_regular_file(ec)) arquivos.emplace_back(e.path().filename().string(), LerArquivoInteiro(e.path().string()));
    // A directory is listed in no fixed order; sorting by name makes the same files give the same
    // key.
    std::sort(arquivos.begin(), arquivos.end());
    EVP_MD_CTX* h = EVP_MD_CTX_new();
    EVP_DigestInit_ex(h, EVP_sha256(), nullptr);
    for (const auto& [nome, dados] : arquivos) {
      // The name and the size, each closed by a zero byte, mark where a file begins and ends.
      // Without them a file "a" holding "bc" and a file "ab" holding "c" would both be hashed as
      // "abc".
      const std::string cabecalho = nome + '\0' + std::to_string(dados.size()) + '\0';
      EVP_DigestUpdate(h, cabecalho.data(), cabecalho.size());
      EVP_DigestUpdate(h, dados.data(), dados.size());
    }
    unsigned char resumo[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(h, resumo, &n);
    EVP_MD_CTX_free(h);
    // The first 12 bytes of the SHA-256 digest give a folder name of 24 digits.
    const std::string chave = Hex(resumo, 12);
    const auto anterior = enviados_.find(local);
    // The same folder with unchanged files needs no request at all.
    if (anterior != enviados_.end() && anterior->second.first == chave) return anterior->second.second;
    for (const auto& [l, par] : enviados_)
      if (par.first == chave) {
        // Another local folder with the same content shares its copy on the server. Inserting into
        // a std::map leaves references to its other entries valid, so `par` can still be returned,
        // and the loop ends here.
        enviados_[local] = par;
        return par.second;
      }
    // Changed content gets a new key and so a new folder; files are not overwritten in one that an
    // earlier run may have used.
    const std::string remota = raiz_ + "/pacotes/" + chave;
    try {
      Avaliar("dir.create(\"" + LiteralR(remota) + "\", recursive = TRUE, showWarnings = FALSE)");
      for (const auto& [nome, dados] : arquivos) {
        // The requests for one file go out as a batch: create, one write for each piece of up to 1
        // MiB, close. A 2.5 MiB file takes three writes, five requests in all. An empty file takes
        // none, but is still created and closed.
        std::vector<std::pair<uint32_t, std::string>> pedidos;
        pedidos.push_back({qap::CMD_createFile, qap::ParametroTexto(remota + "/" + nome)});
        constexpr size_t Pedaco = 1 << 20;
        for (size_t i = 0; i < dados.size(); i += Pedaco)
          pedidos.push_back({qap::CMD_writeFile, qap::ParametroBytes(std::string_view(dados).substr(i, Pedaco))});
        pedidos.push_back({qap::CMD_closeFile, {}});
        // The answers come back for the whole batch, so a refused step is found after the later
        // ones were sent too. It is thrown as a Comando error so that the handler below keeps the
        // connection.
        for (const TRespostaRserve& r : cliente_.PedirVarios(pedidos))
          if (!r.ok)
            throw TErroRserve(TFalhaRserve::Comando, "O servidor " + endereco_ + " recusou gravar " + nome +
                                                         " (código " + std::to_string(r.status) + ").");
      }
    } catch (const TErroRserve& e) {
      if (e.Falha() != TFalhaRserve::Comando) Perdido(e.what());
      throw TErroComandoR("Error sending " + local + " to the server", e.what());
    }
    // Recorded once the last file has been accepted. After a failure there is no entry for this
    // content, so the next call sends it again.
    enviados_[local] = {chave, remota};
    return remota;
  }

  TOpcoesServidorRserve opcoes_;
  std::string endereco_;
  // Its callbacks point back into this object, so they can run whenever a request is waiting for
  // its answer.
  TClienteRserve cliente_;
  TEstado estado_ = TEstado::Parado;
  // What a call gets as its error text when there is no active connection; this first value serves
  // until InitConnector is called.
  std::string motivo_ = "R is not started";
  // raiz_ is the connection's folder on the server, without a closing slash; the code here adds
  // one when it builds a path below it.
  std::string versaoR_, raiz_;
  // The process number of the connection's R on its own machine, which means something here only
  // if podeInterromper_ is true.
  int pid_ = 0;
  bool oob_ = false;
  bool podeInterromper_ = false;
  // Set by Interrupt, consumed by the command that fails because of it or by the next one, and
  // dropped when the waiter is removed.
  bool interrupcaoPendente_ = false;
  std::function<void(TCanalSaida, std::string_view)> saida_;
  std::function<void(const std::string&)> fimListener_;
  std::function<void(int)> espera_;
  std::function<void(const TGraficoCapturado&)> graficos_;
  std::function<void(const protocolo::TBlocoEstruturado&)> estruturados_;
  // Whether the server takes each command as a value (Rserve 1.8 on); the request, reused.
  bool comandoComoValor_ = true;
  // Kept between commands so that its memory can be used again.
  std::string pedido_;
  std::function<void(const TPerguntaR*)> perguntaListener_;
  // Has a value exactly while Esperar is waiting; Answer ignores calls at other times.
  std::optional<TPerguntaR> pergunta_;
  // The answer in the text form that R decodes, from Answer until Esperar takes it.
  std::optional<std::string> resposta_;
  bool leituraCancelada_ = false;  // in this command, a console read the user cancelled
  // The local folder of the run whose plots are being captured, and its folder on the server.
  std::string pastaGraficos_, graficosRemotos_;
  int capturas_ = 0;
  // Local folder -> (content key, its copy on the server).
  std::map<std::string, std::pair<std::string, std::string>> enviados_;
};

}  // namespace

// Tells whether a relative path stays below the folder it is joined to, judged by its text alone.
// "a/b.txt" passes; "/a", "a//b", "a/./b" and "../a" do not. Links on disk are not looked at,
// which is why ArquivosNoServidor also compares real paths.
bool CaminhoRelativoSeguro(const std::string& relativo) {
  // A zero byte would cut the name short in system calls, and a backslash separates folders on
  // some systems.
  if (relativo.empty() || relativo.front() == '/' || relativo.find('\0') != std::string::npos ||
      relativo.find('\\') != std::string::npos)
    return false;
  size_t i = 0;
  // The comparison includes the end so that a trailing slash is caught: for "a/" the first round
  // leaves i = 2, equal to the size, and one more round finds an empty part. For "a" the first
  // round leaves i = 2, past the size of 1, and the loop ends.
  while (i <= relativo.size()) {
    size_t j = relativo.find('/', i);
    if (j == std::string::npos) j = relativo.size();
    const std::string parte = relativo.substr(i, j - i);
    if (parte.empty() || parte == "." || parte == "..") return false;
    i = j + 1;
  }
  return true;
}

// Returns an object that holds a copy of the options and is not connected yet; InitConnector("R")
// has to succeed before commands can run.
std::unique_ptr<IStatConnector> CriarServidorRserve(const TOpcoesServidorRserve& opcoes) {
  return std::make_unique<TServidorRserve>(opcoes);
}
