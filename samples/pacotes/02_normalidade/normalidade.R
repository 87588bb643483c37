# Verificação de normalidade: teste de Shapiro-Wilk, gráficos Q-Q e histogramas com a curva
# normal ajustada.
# Dados: iris, comprimento da pétala (cm), na amostra inteira e em cada espécie.
# Para usar outros dados, troque `x`, `grupo` e `rotulo` abaixo.

x <- datasets::iris$Petal.Length
grupo <- datasets::iris$Species
rotulo <- "Comprimento da pétala (cm)"
alfa <- 0.05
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

# A amostra inteira e cada grupo, nesta ordem.
amostras <- c(list("Todas as espécies" = x), split(x, grupo))

titulo("Normalidade: iris, comprimento da pétala")
cat("H0: os dados vêm de uma distribuição normal.\n")
cat("Nível de significância:", alfa, "\n\n")

resultado <- do.call(rbind, lapply(names(amostras), function(nome) {
  v <- amostras[[nome]][!is.na(amostras[[nome]])]
  teste <- shapiro.test(v)
  data.frame(Amostra = nome, N = length(v), Media = mean(v), DP = sd(v),
             W = unname(teste$statistic), p = formatar_p(teste$p.value),
             Decisao = if (teste$p.value < alfa) "rejeita a normalidade"
                       else "não rejeita a normalidade",
             check.names = FALSE)
}))
names(resultado) <- c("Amostra", "N", "Média", "DP", "W", "Valor p",
                      paste0("Decisão (", significancia, ")"))
resultado[, c("Média", "DP", "W")] <- round(resultado[, c("Média", "DP", "W")], 3)
print(resultado, row.names = FALSE)

titulo("Leitura")
cat("W próximo de 1 indica dados compatíveis com a normal. Não rejeitar H0 não prova a\n")
cat("normalidade: em amostras pequenas o teste tem pouco poder, e em amostras muito grandes\n")
cat("rejeita desvios sem importância prática; olhe sempre o gráfico Q-Q.\n")
cat("Neste exemplo, a amostra inteira mistura três espécies de tamanhos muito diferentes: a distribuição\n")
cat("é bimodal e o teste rejeita a normalidade, embora dentro de cada espécie ela seja\n")
cat("razoável. Verifique a normalidade dentro de cada grupo (ou nos resíduos do modelo),\n")
cat("não na variável inteira.\n")

# Figura 1: gráficos Q-Q normais, com a reta pelos quartis.
janela_qq <- nova_janela()
par(mfrow = c(2, 2), mar = c(4.5, 4.5, 3, 1))
for (nome in names(amostras)) {
  v <- amostras[[nome]]
  qqnorm(v, main = paste("Q-Q normal:", nome), xlab = "Quantis teóricos da normal",
         ylab = "Quantis observados", pch = 19, col = "steelblue")
  qqline(v, col = "firebrick", lwd = 2)
}

# Figura 2: histogramas com a densidade normal de mesma média e desvio padrão.
janela_hist <- nova_janela()
par(mfrow = c(2, 2), mar = c(4.5, 4.5, 3, 1))
for (nome in names(amostras)) {
  v <- amostras[[nome]]
  h <- hist(v, plot = FALSE)
  curva <- function(t) dnorm(t, mean(v), sd(v))
  pico <- max(h$density, curva(mean(v)))
  hist(v, freq = FALSE, ylim = c(0, pico * 1.05), col = "lightsteelblue", border = "white",
       main = paste("Histograma:", nome), xlab = rotulo, ylab = "Densidade")
  curve(curva, add = TRUE, lwd = 2, col = "firebrick")
}

figuras <- c("gráficos Q-Q" = janela_qq, "histogramas com a curva normal" = janela_hist)
cat("\nFiguras, nas janelas do R:\n", sprintf("  %s: \"%s\"\n", names(figuras), figuras), sep = "")
