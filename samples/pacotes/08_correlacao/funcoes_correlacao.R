# Funções auxiliares do pacote de correlação. O script principal lê este arquivo pelo nome,
# porque o R roda com a pasta do pacote como pasta de trabalho.

# Matriz de valores p dos testes de correlação entre todas as colunas de `dados`.
matriz_p <- function(dados, metodo = "pearson") {
  k <- ncol(dados)
  p <- matrix(NA_real_, k, k, dimnames = list(names(dados), names(dados)))
  for (i in seq_len(k - 1)) {
    for (j in (i + 1):k) {
      teste <- cor.test(dados[[i]], dados[[j]], method = metodo, exact = FALSE)
      p[i, j] <- p[j, i] <- teste$p.value
    }
  }
  p
}

# Painéis de pairs(): o coeficiente no triângulo superior (tamanho conforme |r|),
# o histograma na diagonal e a dispersão com curva suavizada no triângulo inferior.
painel_r <- function(x, y, ...) {
  usr <- par("usr")
  on.exit(par(usr = usr))
  par(usr = c(0, 1, 0, 1))
  r <- cor(x, y, use = "complete.obs")
  cor_texto <- if (r < 0) "firebrick" else "navy"
  text(0.5, 0.5, sprintf("%.2f", r), cex = 0.9 + 2 * abs(r), col = cor_texto)
}
painel_hist <- function(x, ...) {
  usr <- par("usr")
  on.exit(par(usr = usr))
  h <- hist(x, plot = FALSE)
  par(usr = c(usr[1:2], 0, max(h$counts) * 1.5))
  rect(h$breaks[-length(h$breaks)], 0, h$breaks[-1], h$counts, col = "lightsteelblue",
       border = "white")
}
painel_dispersao <- function(x, y, ...) {
  points(x, y, pch = 19, cex = 0.6, col = adjustcolor("steelblue", 0.8))
  ok <- is.finite(x) & is.finite(y)
  lines(lowess(x[ok], y[ok]), col = "firebrick", lwd = 1.5)
}

# Mapa de cores da matriz: azul para correlação positiva, vermelho para negativa.
mapa_correlacao <- function(r, titulo) {
  k <- ncol(r)
  cores <- colorRampPalette(c("firebrick", "white", "navy"))(201)
  par(mar = c(6, 6, 3, 7))
  image(seq_len(k), seq_len(k), r[, k:1], zlim = c(-1, 1), col = cores, axes = FALSE,
        xlab = "", ylab = "", main = titulo)
  axis(1, at = seq_len(k), labels = colnames(r), las = 2)
  axis(2, at = seq_len(k), labels = rev(colnames(r)), las = 1)
  text(rep(seq_len(k), k), rep(k:1, each = k), sprintf("%.2f", r),
       col = ifelse(abs(r) > 0.6, "white", "black"))
  box()
  # Legenda das cores à direita.
  par(xpd = TRUE)
  x0 <- k + 0.7
  y <- seq(0.5, k + 0.5, length.out = length(cores) + 1)
  rect(x0, y[-length(y)], x0 + 0.25, y[-1], col = cores, border = NA)
  text(x0 + 0.3, c(0.5, (k + 1) / 2, k + 0.5), c("-1", "0", "1"), pos = 4, cex = 0.8)
  par(xpd = FALSE)
}
