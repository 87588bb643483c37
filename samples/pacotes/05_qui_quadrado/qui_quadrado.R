# Teste qui-quadrado de independência numa tabela de contingência, com frequências esperadas,
# resíduos padronizados, V de Cramér, gráfico de mosaico e barras.
# Dados: HairEyeColor, cor do cabelo e dos olhos de 592 estudantes (os dois sexos somados).
# Para usar outros dados, troque `tabela` por outra tabela de duas entradas, por exemplo
# table(dados$linha, dados$coluna).

tabela <- margin.table(datasets::HairEyeColor, c(1, 2))
dimnames(tabela) <- list(
  Cabelo = c(Black = "Preto", Brown = "Castanho", Red = "Ruivo",
             Blond = "Loiro")[dimnames(tabela)$Hair],
  Olhos = c(Brown = "Castanhos", Blue = "Azuis", Hazel = "Mel",
            Green = "Verdes")[dimnames(tabela)$Eye])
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
texto_p <- function(p) ifelse(p < 0.001, "p < 0.001", sprintf("p = %.4f", p))

titulo("Qui-quadrado de independência: cor do cabelo e cor dos olhos")
cat("Frequências observadas (com totais):\n")
print(addmargins(tabela, FUN = list(Total = sum), quiet = TRUE))

cat("\nPercentuais por linha (cada cor de cabelo soma 100%):\n")
print(round(100 * prop.table(tabela, 1), 1))

teste <- chisq.test(tabela)
cat("\nFrequências esperadas sob independência:\n")
print(round(teste$expected, 1))
esperadas_baixas <- mean(teste$expected < 5)
cat(sprintf("Menor frequência esperada: %.1f; células com esperada menor que 5: %.0f%%\n",
            min(teste$expected), 100 * esperadas_baixas))
if (min(teste$expected) < 1 || esperadas_baixas > 0.2) {
  cat("Atenção: frequências esperadas baixas; a aproximação qui-quadrado não é confiável.\n")
  cat("Use chisq.test(tabela, simulate.p.value = TRUE) ou agrupe categorias.\n")
}

titulo("Resultado")
cat("H0: as duas variáveis são independentes.\n")
cat(sprintf("Qui-quadrado = %.3f, gl = %d, %s\n", teste$statistic, teste$parameter,
            texto_p(teste$p.value)))
v_cramer <- sqrt(teste$statistic / (sum(tabela) * (min(dim(tabela)) - 1)))
cat(sprintf("V de Cramér = %.3f (0 = independência, 1 = associação perfeita)\n", v_cramer))
if (teste$p.value < alfa) {
  cat("Ao nível de ", significancia, ", rejeita-se a independência: as duas variáveis estão\n",
      "associadas.\n", sep = "")
} else {
  cat("Ao nível de ", significancia, ", não há evidência de associação entre as variáveis.\n",
      sep = "")
}

titulo("Resíduos padronizados (acima de 2 em valor absoluto: célula que foge da independência)")
residuos <- teste$stdres
print(round(residuos, 2))
celulas <- which(abs(residuos) > 2, arr.ind = TRUE)
if (nrow(celulas)) {
  cat("\nCélulas com mais (+) ou menos (-) casos do que o esperado:\n")
  ordem <- order(-abs(residuos[celulas]))
  for (k in ordem) {
    i <- celulas[k, 1]
    j <- celulas[k, 2]
    cat(sprintf("  cabelo %s, olhos %s: %d observados, %.1f esperados (%+.2f)\n",
                rownames(tabela)[i], colnames(tabela)[j], tabela[i, j],
                teste$expected[i, j], residuos[i, j]))
  }
}

# Figura 1: mosaico; a área de cada retângulo é a frequência, a cor o resíduo de Pearson.
janela_mosaico <- nova_janela()
mosaicplot(tabela, shade = TRUE, las = 1, main = "Cor do cabelo e dos olhos",
           xlab = "Cor do cabelo", ylab = "Cor dos olhos")

# Figura 2: perfil da cor dos olhos em cada cor de cabelo.
janela_barras <- nova_janela()
par(mar = c(4.5, 4.5, 3, 1))
cores <- c("saddlebrown", "steelblue", "goldenrod3", "seagreen")
barplot(t(100 * prop.table(tabela, 1)), beside = TRUE, col = cores, ylim = c(0, 100),
        xlab = "Cor do cabelo", ylab = "% dentro da cor do cabelo",
        main = "Cor dos olhos por cor do cabelo")
legend("top", legend = paste("olhos", tolower(colnames(tabela))), fill = cores, horiz = TRUE,
       bty = "n", cex = 0.9)

figuras <- c("mosaico" = janela_mosaico, "barras por cor do cabelo" = janela_barras)
cat("\nFiguras, nas janelas do R:\n", sprintf("  %s: \"%s\"\n", names(figuras), figuras), sep = "")
