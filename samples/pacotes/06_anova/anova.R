# Análise de variância de um fator, com verificação dos pressupostos e comparações múltiplas
# de Tukey (HSD).
# Dados: chickwts, peso (g) de 71 frangos após seis semanas, por tipo de ração (seis rações).
# Para usar outros dados, troque `dados`, `resposta`, `fator` e os rótulos abaixo.

dados <- datasets::chickwts
racoes <- c(casein = "caseína", horsebean = "fava", linseed = "linhaça",
            meatmeal = "farinha de carne", soybean = "soja", sunflower = "girassol")
dados$racao <- factor(racoes[as.character(dados$feed)], levels = racoes)
resposta <- "weight"
fator <- "racao"
rotulo_y <- "Peso aos 42 dias (g)"
rotulo_x <- "Ração"
alfa <- 0.05
nivel <- sprintf("%g%%", 100 * (1 - alfa))  # a confiança dos intervalos, "95%" com alfa = 0.05
significancia <- sprintf("%g%%", 100 * alfa)  # o nível de significância, "5%"

titulo <- function(texto) {
  cat("\n", texto, "\n", strrep("=", nchar(texto)), "\n", sep = "")
}
# Abre uma janela gráfica e devolve o título que o R lhe dá ("Device 2"), para a saída citá-la
# como o usuário a vê.
nova_janela <- function() {
  dev.new()
  sprintf("Device %d", dev.cur())
}
formatar_p <- function(p) ifelse(p < 0.001, "< 0.001", sprintf("%.4f", p))
texto_p <- function(p) ifelse(p < 0.001, "p < 0.001", sprintf("p = %.4f", p))

y <- dados[[resposta]]
g <- dados[[fator]]

titulo("ANOVA de um fator: peso dos frangos por ração (chickwts)")
descr <- data.frame(N = tapply(y, g, length), Média = tapply(y, g, mean),
                    DP = tapply(y, g, sd), Mínimo = tapply(y, g, min),
                    Máximo = tapply(y, g, max), check.names = FALSE)
print(round(descr[order(-descr$Média), ], 1))

modelo <- aov(y ~ g)
tabela <- summary(modelo)[[1]]

titulo("Quadro da análise de variância")
quadro <- data.frame(gl = tabela$Df, "Soma de quadrados" = sprintf("%.2f", tabela$`Sum Sq`),
                     "Quadrado médio" = sprintf("%.2f", tabela$`Mean Sq`),
                     F = c(sprintf("%.3f", tabela$`F value`[1]), ""),
                     "Valor p" = c(formatar_p(tabela$`Pr(>F)`[1]), ""), check.names = FALSE,
                     row.names = c(rotulo_x, "Resíduos"))
print(quadro)
eta2 <- tabela$`Sum Sq`[1] / sum(tabela$`Sum Sq`)
cat(sprintf("\nEta ao quadrado = %.3f: %.1f%% da variação do peso é explicada pela ração.\n",
            eta2, 100 * eta2))
cat("H0: todas as médias são iguais.",
    if (tabela$`Pr(>F)`[1] < alfa) {
      paste0("Rejeitada ao nível de ", significancia, ": há rações com médias diferentes.\n")
    } else {
      paste0("Não rejeitada ao nível de ", significancia, ".\n")
    })

titulo("Pressupostos")
sw <- shapiro.test(residuals(modelo))
cat(sprintf("Normalidade dos resíduos (Shapiro-Wilk): W = %.4f, %s\n", sw$statistic,
            texto_p(sw$p.value)))
bt <- bartlett.test(y ~ g)
cat(sprintf("Homogeneidade das variâncias (Bartlett): K2 = %.3f, gl = %d, %s\n",
            bt$statistic, bt$parameter, texto_p(bt$p.value)))
welch <- oneway.test(y ~ g, var.equal = FALSE)
cat(sprintf("ANOVA de Welch (não supõe variâncias iguais): F = %.3f, gl = %d e %.1f, %s\n",
            welch$statistic, welch$parameter[1], welch$parameter[2], texto_p(welch$p.value)))

titulo(paste("Comparações múltiplas de Tukey (HSD), confiança conjunta de", nivel))
tukey <- TukeyHSD(modelo, conf.level = 1 - alfa)$g
comparacoes <- data.frame(Diferença = tukey[, "diff"], "IC inf." = tukey[, "lwr"],
                          "IC sup." = tukey[, "upr"], check.names = FALSE)
comparacoes <- round(comparacoes, 1)
comparacoes$"p ajustado" <- formatar_p(tukey[, "p adj"])
comparacoes$" " <- ifelse(tukey[, "p adj"] < alfa, "*", "")
comparacoes <- comparacoes[order(tukey[, "p adj"]), ]
print(comparacoes)
cat("Diferença = média do primeiro grupo do par menos a do segundo.\n")
cat(sprintf("* diferença significativa ao nível de %s (%d de %d pares).\n", significancia,
            sum(tukey[, "p adj"] < alfa), nrow(tukey)))

# Figura 1: box plots ordenados pela mediana, com as médias.
janela_caixas <- nova_janela()
par(mar = c(9, 4.5, 3, 1))
g_ordenado <- reorder(g, y, median)
boxplot(y ~ g_ordenado, col = "lightgoldenrod", las = 2, xlab = "", ylab = rotulo_y,
        main = sprintf("%s por %s (ANOVA: %s)", rotulo_y, tolower(rotulo_x),
                       texto_p(tabela$`Pr(>F)`[1])))
points(seq_len(nlevels(g_ordenado)), tapply(y, g_ordenado, mean), pch = 18, cex = 1.6,
       col = "firebrick")
legend("topleft", legend = "Média", pch = 18, col = "firebrick", bty = "n")

# Figura 2: intervalos de Tukey; os que não cruzam o zero indicam médias diferentes.
janela_tukey <- nova_janela()
par(mar = c(4.5, 13, 3, 1))
ordem <- order(tukey[, "diff"])
cores <- ifelse(tukey[ordem, "p adj"] < alfa, "firebrick", "gray40")
plot(tukey[ordem, "diff"], seq_along(ordem), xlim = range(tukey[, c("lwr", "upr")]),
     pch = 19, col = cores, yaxt = "n", ylab = "", xlab = "Diferença entre as médias (g)",
     main = paste("Tukey HSD: intervalos de confiança conjuntos de", nivel))
arrows(tukey[ordem, "lwr"], seq_along(ordem), tukey[ordem, "upr"], seq_along(ordem),
       angle = 90, code = 3, length = 0.04, col = cores)
axis(2, at = seq_along(ordem), labels = rownames(tukey)[ordem], las = 1, cex.axis = 0.75)
abline(v = 0, lty = 2)

# Figura 3: resíduos, para conferir os pressupostos.
janela_residuos <- nova_janela()
par(mfrow = c(1, 2), mar = c(4.5, 4.5, 3, 1))
plot(fitted(modelo), residuals(modelo), pch = 19, col = "steelblue",
     xlab = "Média ajustada do grupo (g)", ylab = "Resíduo (g)", main = "Resíduos por grupo")
abline(h = 0, lty = 2)
qqnorm(residuals(modelo), pch = 19, col = "steelblue", main = "Q-Q normal dos resíduos",
       xlab = "Quantis teóricos", ylab = "Quantis dos resíduos")
qqline(residuals(modelo), col = "firebrick", lwd = 2)

figuras <- c("box plots" = janela_caixas,
             "intervalos de Tukey" = janela_tukey,
             "resíduos" = janela_residuos)
cat("\nFiguras, nas janelas do R:\n", sprintf("  %s: \"%s\"\n", names(figuras), figuras), sep = "")
