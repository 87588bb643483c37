#pragma once
// ondrix_tabela(), ondrix_titulo() and ondrix_texto(): the R functions every session gets before
// a script runs, in an environment of ours on the search path ("tools:ondrix_resultados"). The
// R host calls this function with its native routine, which sends each piece as a Tabela frame
// during a request (answering FALSE when it cannot: outside a request, too large); called with
// NULL the functions only print; with an R function(tipo, dados) (an Rserve's connection) that
// function sends. Whenever a piece is not sent, the call prints what R would
// print, as it does under plain Rscript. Cells are formatted here, in R (digits, the decimal mark of
// option ondrix.decimal), and travel as data: nothing of them is ever parsed or evaluated.
// Non-ASCII characters are written as \u escapes: the code is parsed in R's native encoding.

inline constexpr const char* CodigoFuncoesTabelas = R"R(function(pEnviar) {
  nome <- "tools:ondrix_resultados"
  while (nome %in% search()) detach(nome, character.only = TRUE)
  e <- attach(NULL, pos = length(search()), name = nome)
  f <- local({
    chamar <- if (is.function(pEnviar)) pEnviar else function(tipo, dados) .Call(pEnviar, tipo, dados)
    pode <- function() !is.null(pEnviar) && isTRUE(chamar(0L, NULL))
    enviar <- function(tipo, dados) !is.null(pEnviar) && isTRUE(chamar(tipo, dados))
    maxLinhas <- 2000L
    maxColunas <- 200L
    maxTexto <- 10000L
    digitosP <- NULL  # the caller's digits for p values (NULL: three decimals)
    decimal <- function() {
      d <- getOption("ondrix.decimal", ".")
      if (is.character(d) && length(d) == 1L && !is.na(d) && d %in% c(".", ",")) d else "."
    }
    texto1 <- function(x) {
      if (is.null(x) || !length(x)) return(NA_character_)
      x <- paste(as.character(x), collapse = "\n")
      if (is.na(x) || !nzchar(x)) NA_character_ else enc2utf8(substr(x, 1L, maxTexto))
    }
    textos <- function(x) {
      x <- as.character(x)
      x[is.na(x)] <- "NA"
      enc2utf8(substr(x, 1L, maxTexto))
    }
    ehP <- function(nome) grepl("^(Pr\\(|p[-. ]?val(ue)?$|p adj$|p$|valor p$|P\\(>)", nome, ignore.case = TRUE)
    fmtP <- function(p, digitos, dec) {
      d <- if (is.null(digitos)) 3L else max(1L, min(as.integer(digitos), 15L))
      s <- formatC(p, format = "f", digits = d, decimal.mark = dec)
      lim <- 10^-d
      s[!is.na(p) & p < lim] <- paste0("< ", formatC(lim, format = "f", digits = d, decimal.mark = dec))
      s
    }
    # A column's cells: kind (1 number, 2 integer, 3 text, 4 logical, 5 NA), text, value.
    celulas <- function(v, digitos, p = FALSE, naVazio = FALSE) {
      dec <- decimal()
      n <- length(v)
      na <- is.na(v)
      if (is.double(v)) na <- na & !is.nan(v)
      if (is.logical(v)) {
        tipo <- rep(4L, n); texto <- ifelse(v, "TRUE", "FALSE"); valor <- as.numeric(v)
      } else if (is.integer(v) && !is.factor(v)) {
        tipo <- rep(2L, n); valor <- as.numeric(v); texto <- format(v, trim = TRUE, scientific = FALSE)
      } else if (is.numeric(v) && !is.object(v)) {
        tipo <- rep(1L, n); valor <- as.numeric(v); texto <- rep("NA", n)
        ok <- !na
        if (any(ok)) texto[ok] <- if (p) fmtP(valor[ok], digitosP, dec)
                                  else format(valor[ok], digits = digitos, decimal.mark = dec, trim = TRUE)
      } else {
        tipo <- rep(3L, n); valor <- rep(NA_real_, n)
        texto <- if (is.character(v)) v else if (is.factor(v)) as.character(v)
                 else if (is.list(v)) vapply(v, function(x) paste(format(x), collapse = ", "), "")
                 else as.character(format(v))
      }
      tipo[na] <- 5L; texto[na] <- if (naVazio) "" else "NA"; valor[na] <- NA_real_
      list(tipo = tipo, texto = textos(texto), valor = as.numeric(valor))
    }
    tabela <- function(colunas, cols, linhas = NULL, cabecalho = "", titulo = NULL, nota = NULL) {
      list(colunas = textos(colunas), cols = cols, linhas = if (is.null(linhas)) NULL else textos(linhas),
           cabecalho = textos(cabecalho)[1L], titulo = titulo, nota = nota)
    }
    deDataFrame <- function(x, digitos, naVazio = FALSE, titulo = NULL, nota = NULL) {
      colunas <- character(); cols <- list()
      for (j in seq_along(x)) {
        v <- x[[j]]; nm <- names(x)[j]
        if (!is.null(dim(v))) {
          v <- as.data.frame(v, stringsAsFactors = FALSE)
          for (k in seq_along(v)) {
            colunas <- c(colunas, paste(nm, names(v)[k], sep = "."))
            cols[[length(cols) + 1L]] <- celulas(v[[k]], digitos, ehP(names(v)[k]), naVazio)
          }
        } else {
          colunas <- c(colunas, nm)
          cols[[length(cols) + 1L]] <- celulas(v, digitos, ehP(nm), naVazio)
        }
      }
      linhas <- if (.row_names_info(x) > 0L) trimws(row.names(x)) else NULL
      tabela(colunas, cols, linhas, "", titulo, nota)
    }
    deMatriz <- function(x, digitos, cabecalho = NULL, titulo = NULL, nota = NULL, naVazio = FALSE) {
      cn <- colnames(x)
      if (is.null(cn)) cn <- paste0("[,", seq_len(ncol(x)), "]")
      cols <- lapply(seq_len(ncol(x)), function(j) celulas(unclass(x)[, j], digitos, ehP(cn[j]), naVazio))
      nd <- names(dimnames(x))
      if (is.null(cabecalho)) cabecalho <- if (length(nd) >= 1L && !is.na(nd[1L])) nd[1L] else ""
      tabela(cn, cols, rownames(x), cabecalho, titulo, nota)
    }
    deTabela <- function(x, digitos) {
      nd <- names(dimnames(x)); if (is.null(nd)) nd <- rep("", length(dim(x)))
      if (length(dim(x)) == 1L) {
        m <- matrix(unclass(x), ncol = 1L, dimnames = list(dimnames(x)[[1L]], "Freq"))
        return(deMatriz(m, digitos, cabecalho = nd[1L]))
      }
      if (length(dim(x)) == 2L) {
        cab <- paste(nd[nzchar(nd)], collapse = " / ")
        return(deMatriz(unclass(x), digitos, cabecalho = cab))
      }
      deFtable(stats::ftable(x), digitos)
    }
    deFtable <- function(x, digitos) {
      m <- as.matrix(x)
      nd <- names(dimnames(m)); if (is.null(nd)) nd <- c("", "")
      nd <- nd[nzchar(gsub("_", "", nd, fixed = TRUE))]
      deMatriz(unclass(m), digitos, cabecalho = paste(nd, collapse = " / "))
    }
    deHtest <- function(x, digitos) {
      dec <- decimal()
      colunas <- character(); cols <- list()
      mais <- function(nome, v, p = FALSE) {
        colunas <<- c(colunas, nome)
        cols[[length(cols) + 1L]] <<- celulas(as.numeric(v)[1L], digitos, p)
      }
      if (!is.null(x$statistic))
        mais(if (is.null(names(x$statistic))) "Estat\u00edstica" else names(x$statistic)[1L], x$statistic)
      if (!is.null(x$parameter))
        for (k in seq_along(x$parameter))
          mais(if (is.null(names(x$parameter))) "Par\u00e2metro" else names(x$parameter)[k], x$parameter[[k]])
      if (!is.null(x$p.value)) mais("p", x$p.value, TRUE)
      if (!is.null(x$estimate))
        for (k in seq_along(x$estimate))
          mais(if (is.null(names(x$estimate))) "Estimativa" else names(x$estimate)[k], x$estimate[[k]])
      if (!is.null(x$conf.int) && length(x$conf.int) == 2L) {
        nivel <- attr(x$conf.int, "conf.level")
        rot <- if (is.null(nivel)) "IC" else paste0("IC ", format(100 * nivel, decimal.mark = dec), "%")
        mais(paste(rot, "inferior"), x$conf.int[1L])
        mais(paste(rot, "superior"), x$conf.int[2L])
      }
      if (!length(cols)) return(NULL)
      nota <- if (!is.null(x$data.name)) paste0("Dados: ", x$data.name, ".") else NULL
      if (!is.null(x$alternative)) {
        sentido <- switch(x$alternative, two.sided = "diferente de", less = "menor que", greater = "maior que", x$alternative)
        h1 <- if (!is.null(x$null.value) && length(x$null.value) == 1L)
          paste0(names(x$null.value), " ", sentido, " ", format(unname(x$null.value), decimal.mark = dec))
        else x$alternative
        nota <- paste(c(nota, paste0("Hip\u00f3tese alternativa: ", h1, ".")), collapse = " ")
      }
      tabela(colunas, cols, NULL, "", trimws(gsub("[[:space:]]+", " ", x$method)), nota)
    }
    formulaDe <- function(x) tryCatch(paste(deparse(stats::formula(x)), collapse = " "), error = function(e) NULL)
    deResumoModelo <- function(s, digitos, formula) {
      dec <- decimal()
      d <- if (is.null(digitos)) max(3L, getOption("digits") - 3L) else digitos
      fmt <- function(v) format(v, digits = d, decimal.mark = dec)
      partes <- character()
      if (inherits(s, "summary.lm")) {
        if (!is.null(s$r.squared)) partes <- c(partes, paste0("R\u00b2 = ", fmt(s$r.squared)),
                                                 paste0("R\u00b2 ajustado = ", fmt(s$adj.r.squared)))
        if (!is.null(s$fstatistic)) {
          f <- s$fstatistic
          p <- stats::pf(f[1L], f[2L], f[3L], lower.tail = FALSE)
          partes <- c(partes, paste0("F(", f[2L], ", ", f[3L], ") = ", fmt(f[1L]), ", p ",
                                     sub("^([^<])", "= \\1", fmtP(p, NULL, dec))))
        }
        partes <- c(partes, paste0("erro padr\u00e3o residual = ", fmt(s$sigma), " (", s$df[2L], " gl)"))
      } else if (inherits(s, "summary.glm")) {
        partes <- c(partes, paste0("fam\u00edlia ", s$family$family, " (", s$family$link, ")"),
                    paste0("desvio nulo = ", fmt(s$null.deviance), " (", s$df.null, " gl)"),
                    paste0("desvio residual = ", fmt(s$deviance), " (", s$df.residual, " gl)"))
        if (!is.null(s$aic)) partes <- c(partes, paste0("AIC = ", fmt(s$aic)))
      }
      titulo <- if (is.null(formula)) "Coeficientes" else paste0("Coeficientes: ", formula)
      deMatriz(stats::coef(s), d, cabecalho = "", titulo = titulo,
               nota = if (length(partes)) paste0(paste(partes, collapse = "; "), ".") else NULL)
    }
    deAnova <- function(x, digitos, titulo = NULL) {
      d <- if (is.null(digitos)) max(getOption("digits") - 2L, 3L) else digitos
      cab <- attr(x, "heading")
      nota <- NULL
      if (is.null(titulo) && length(cab)) {
        linhas <- trimws(unlist(strsplit(cab, "\n")))
        linhas <- linhas[nzchar(linhas)]
        if (length(linhas)) titulo <- linhas[1L]
        if (length(linhas) > 1L) nota <- paste(linhas[-1L], collapse = " ")
      }
      attr(x, "heading") <- NULL
      class(x) <- "data.frame"
      deDataFrame(x, d, naVazio = TRUE, titulo = titulo, nota = nota)
    }
    deTukey <- function(x, digitos) {
      d <- if (is.null(digitos)) max(3L, getOption("digits") - 3L) else digitos
      nivel <- attr(x, "conf.level")
      nota <- if (is.null(nivel)) NULL
              else paste0("Intervalos de confian\u00e7a de ", format(100 * nivel, decimal.mark = decimal()),
                          "% para o conjunto das compara\u00e7\u00f5es.")
      lapply(names(x), function(termo) {
        t <- deMatriz(x[[termo]], d, cabecalho = "", nota = nota,
                      titulo = paste0("Compara\u00e7\u00f5es m\u00faltiplas de Tukey: ", termo))
        t$parte <- termo
        t
      })
    }
    # The tables of `x` (a list: TukeyHSD and aov give one per term), or NULL for an object this
    # does not turn into a table.
    preparar <- function(x, digitos) {
      d7 <- if (is.null(digitos)) getOption("digits") else digitos
      if (inherits(x, "TukeyHSD")) return(deTukey(x, digitos))
      if (inherits(x, "htest")) { t <- deHtest(x, if (is.null(digitos)) max(3L, getOption("digits") - 3L) else digitos); return(if (is.null(t)) NULL else list(t)) }
      if (inherits(x, "anova")) return(list(deAnova(x, digitos)))
      if (inherits(x, "summary.aov")) return(lapply(seq_along(x), function(i) deAnova(x[[i]], digitos, "An\u00e1lise de vari\u00e2ncia")))
      if (inherits(x, "aov") && !inherits(x, "aovlist")) return(preparar(summary(x), digitos))
      if (inherits(x, c("summary.lm", "summary.glm"))) return(list(deResumoModelo(x, digitos, formulaDe(x))))
      if (inherits(x, c("lm", "glm"))) return(list(deResumoModelo(summary(x), digitos, formulaDe(x))))
      if (inherits(x, "ftable")) return(list(deFtable(x, d7)))
      if (is.table(x) && length(dim(x)) >= 1L) return(list(deTabela(x, d7)))
      if (is.data.frame(x)) return(list(deDataFrame(x, d7)))
      if (is.matrix(x) && length(dim(x)) == 2L) return(list(deMatriz(x, d7)))
      if (is.atomic(x) && is.null(dim(x)) && length(x)) {
        m <- matrix(x, ncol = 1L, dimnames = list(names(x), "valor"))
        return(list(deMatriz(m, d7, cabecalho = "")))
      }
      NULL
    }
    # Rows and columns past the limits go; the note says how many there were.
    cortar <- function(t) {
      nl <- if (length(t$cols)) length(t$cols[[1L]]$tipo) else 0L
      nc <- length(t$cols)
      aviso <- character()
      if (nc > maxColunas) {
        t$cols <- t$cols[seq_len(maxColunas)]; t$colunas <- t$colunas[seq_len(maxColunas)]
        aviso <- c(aviso, sprintf("as primeiras %d de %d colunas", maxColunas, nc))
      }
      if (nl > maxLinhas) {
        t$cols <- lapply(t$cols, function(c) lapply(c, `[`, seq_len(maxLinhas)))
        if (!is.null(t$linhas)) t$linhas <- t$linhas[seq_len(maxLinhas)]
        aviso <- c(aviso, sprintf("as primeiras %d de %d linhas", maxLinhas, nl))
      }
      if (length(aviso)) t$nota <- paste(c(t$nota, paste0("Mostradas ", paste(aviso, collapse = " e "), ".")), collapse = " ")
      t
    }
    enviarTabela <- function(t) {
      if (!length(t$cols)) return(FALSE)
      t <- cortar(t)
      dados <- list(texto1(t$titulo), texto1(t$nota), t$cabecalho, t$colunas, t$linhas,
                    as.integer(unlist(lapply(t$cols, `[[`, "tipo"), use.names = FALSE)),
                    as.character(unlist(lapply(t$cols, `[[`, "texto"), use.names = FALSE)),
                    as.numeric(unlist(lapply(t$cols, `[[`, "valor"), use.names = FALSE)))
      enviar(1L, dados)
    }
    imprimir <- function(x, titulo, nota, digitos) {
      if (!is.null(titulo)) cat(paste(titulo, collapse = "\n"), "\n\n", sep = "")
      if (is.null(digitos)) print(x) else print(x, digits = digitos)
      if (!is.null(nota)) cat(paste(nota, collapse = "\n"), "\n", sep = "")
    }
    list(
      ondrix_tabela = function(x, titulo = NULL, nota = NULL, digitos = NULL) {
        if (!is.null(digitos)) {
          digitos <- suppressWarnings(as.integer(digitos)[1L])
          if (is.na(digitos) || digitos < 1L || digitos > 15L) stop("'digitos' deve ser um n\u00famero de 1 a 15")
        }
        digitosP <<- digitos
        tabs <- if (pode()) preparar(x, digitos) else NULL
        if (is.null(tabs)) {
          imprimir(x, titulo, nota, digitos)
          return(invisible(x))
        }
        for (t in tabs) {
          if (!is.null(titulo)) t$titulo <- if (length(tabs) > 1L && !is.null(t$parte)) paste0(texto1(titulo), ": ", t$parte) else titulo
          if (!is.null(nota)) t$nota <- nota
          if (!enviarTabela(t)) {
            imprimir(x, titulo, nota, digitos)
            break
          }
        }
        invisible(x)
      },
      ondrix_titulo = function(texto) {
        t <- texto1(texto)
        if (is.na(t)) return(invisible(NULL))
        if (!enviar(2L, t)) cat("\n", t, "\n", strrep("=", max(nchar(strsplit(t, "\n")[[1L]], type = "width"))), "\n\n", sep = "")
        invisible(NULL)
      },
      ondrix_texto = function(texto) {
        t <- texto1(texto)
        if (is.na(t)) return(invisible(NULL))
        if (!enviar(3L, t)) cat(t, "\n\n", sep = "")
        invisible(NULL)
      })
  })
  for (n in names(f)) assign(n, f[[n]], envir = e)
  lockEnvironment(e, bindings = TRUE)
  invisible()
})R";
