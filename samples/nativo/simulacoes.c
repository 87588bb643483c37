/*
 * Simulações: plug-in nativo de exemplo. Três entradas que desenham no R por meio da conexão
 * que o programa entrega em Send_RConnection:
 *   0. Teorema Central do Limite: o R sorteia amostras de uma exponencial e mostra a
 *      distribuição das médias para tamanhos de amostra crescentes;
 *   1. Estimativa de pi por Monte Carlo: os pontos são sorteados aqui, gravados num CSV na
 *      pasta de trabalho (workspace) e lidos pelo R para os gráficos;
 *   2. Passeio aleatório: cinco trajetórias simétricas geradas aqui, gravadas e desenhadas da
 *      mesma forma.
 * Um plug-in não tem janela: o que não pode ir para o console do R vai para stderr.
 */
#define _GNU_SOURCE /* newlocale/uselocale */
#include <errno.h>
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "ondrix_plugin.h"

/* Joined by the compiler to the format strings that follow it, so it must not contain a percent
   sign. */
#define PREFIXO "Plug-in Simulações: "

/* Holds the pointer itself, not a copy, so the connector must stay valid while entries run. It is
   NULL until Send_RConnection is called; Executa checks it, and r() relies on that check. */
static const OndrixConectorR *conector;
/* Empty until Get_Workspace fills it, which caminho_dados treats as a case of its own. */
static char workspace[4096];

/* ---- Entradas e suas documentações (HTML, mostradas como estão) ---- */

static const char DOC_TCL[] =
    "<h2>Teorema Central do Limite</h2>"
    "<p>Mostra, por simulação, que a média de uma amostra tem distribuição aproximadamente "
    "normal quando a amostra é grande, mesmo que os dados venham de uma distribuição muito "
    "assimétrica.</p>"
    "<p>O R sorteia 5000 amostras de uma distribuição exponencial de média 1 (assimétrica à "
    "direita) para cada tamanho de amostra n = 1, 2, 5 e 30, e calcula a média de cada "
    "amostra.</p>"
    "<p><b>Saída:</b> para cada n, a média e o desvio padrão das 5000 médias, comparados com o "
    "que a teoria prevê (média 1 e desvio padrão 1/&radic;n), e a assimetria, que cai para "
    "perto de 0 à medida que n cresce. A janela gráfica mostra os quatro histogramas com a curva "
    "normal prevista pela teoria.</p>"
    "<p><b>Para ler:</b> com n = 1 o histograma é a própria exponencial; com n = 30 ele já se "
    "ajusta bem à curva normal. É por isso que testes baseados na média (teste t, intervalos de "
    "confiança) funcionam com amostras grandes mesmo sem dados normais.</p>"
    "<p>É preciso estar conectado ao R.</p>";

/* The 5000 points, the file name and the column names are repeated here as prose. Change them
   together with PONTOS and the CSV code in executar_pi. */
static const char DOC_PI[] =
    "<h2>Estimativa de &pi; por Monte Carlo</h2>"
    "<p>Sorteia 5000 pontos ao acaso no quadrado [0, 1] &times; [0, 1]. A fração dos que caem "
    "dentro do quarto de círculo de raio 1 estima a área dele, &pi;/4; multiplicada por 4, "
    "estima &pi;.</p>"
    "<p>Os pontos são sorteados pelo próprio plug-in e gravados em "
    "<code>monte_carlo_pi.csv</code> na pasta <i>workspace</i> do programa (colunas x, y e "
    "dentro); o R lê o arquivo e faz os gráficos.</p>"
    "<p><b>Saída:</b> a estimativa, o erro em relação a &pi; e o erro padrão de Monte Carlo, "
    "4&radic;(p(1 - p)/N). A primeira janela mostra os pontos (dentro em azul, fora em cinza); "
    "a segunda, a estimativa acumulada à medida que os pontos entram, que oscila e se aproxima "
    "de &pi; com erro proporcional a 1/&radic;N.</p>"
    "<p>Cada execução usa pontos novos. É preciso estar conectado ao R.</p>";

static const char DOC_PASSEIO[] =
    "<h2>Passeio aleatório</h2>"
    "<p>Gera cinco passeios aleatórios simétricos de 1000 passos: a cada passo a posição sobe "
    "ou desce uma unidade, com probabilidade 1/2 cada. É o modelo mais simples de um processo "
    "acumulado ao acaso (preços, erros de medição somados, difusão).</p>"
    "<p>As trajetórias são geradas pelo plug-in e gravadas em "
    "<code>passeio_aleatorio.csv</code> na pasta <i>workspace</i> do programa (uma coluna por "
    "trajetória); o R lê o arquivo e desenha.</p>"
    "<p><b>Saída:</b> a posição final e o maior afastamento de cada trajetória. O gráfico mostra "
    "as cinco trajetórias e as curvas &plusmn;2&radic;t: a posição depois de t passos tem média "
    "0 e desvio padrão &radic;t, e cerca de 95% das trajetórias terminam entre as curvas.</p>"
    "<p>Cada execução gera trajetórias novas. É preciso estar conectado ao R.</p>";

/* One row of the table that GetLink and Executa share. The function returns 1 when R accepted the
   work and 0 on any failure, having already written the specific cause to stderr in most cases. */
typedef struct {
  const char *nome;
  const char *doc;
  int (*executar)(void);
} Entrada;

static int executar_tcl(void);
static int executar_pi(void);
static int executar_passeio(void);

/* The position in this table is the index used by GetLink and Executa, so reordering rows changes
   what each index runs. In the second name the space after \x80 ends the hex escape; a hex digit
   placed there would be absorbed into it. */
static const Entrada entradas[] = {
    {"Teorema Central do Limite", DOC_TCL, executar_tcl},
    {"Estimativa de \xcf\x80 por Monte Carlo", DOC_PI, executar_pi},
    {"Passeio aleatório", DOC_PASSEIO, executar_passeio},
};
/* The cast keeps the comparison with the signed index in signed arithmetic. */
#define NUM_ENTRADAS ((int32_t)(sizeof entradas / sizeof entradas[0]))

/* ---- Gerador de números aleatórios (splitmix64) ---- */

static uint64_t estado_aleatorio;

/* The state advances by a fixed odd constant, with unsigned wraparound, and the shifts and
   multiplications scramble only the returned copy. Each call therefore moves the shared state by
   exactly one step. */
static uint64_t proximo_aleatorio(void) {
  uint64_t z = (estado_aleatorio += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

/* Uniforme em [0, 1). */
static double uniforme(void) { return (double)(proximo_aleatorio() >> 11) * 0x1.0p-53; }

/* Mixes the clock into the existing state with XOR instead of replacing it, so earlier runs still
   influence the next seed. The run counter, shifted into the top 16 bits, changes the seed even if
   two runs read the same time. */
static void semear(void) {
  static uint64_t execucoes;
  struct timespec agora;
  clock_gettime(CLOCK_REALTIME, &agora);
  estado_aleatorio ^= (uint64_t)agora.tv_sec * 1000000007ull ^ (uint64_t)agora.tv_nsec ^
                      (++execucoes << 48);
}

/* ---- Conversa com o R ---- */

/* Envia um comando ao R; em caso de recusa, diz em stderr qual e por quê. */
static int r(const char *comando) {
  /* Starts empty so that the message below can tell whether Execute left any explanation. */
  char erro[512] = "";
  if (conector->Execute(conector->contexto, comando, erro, sizeof erro)) return 1;
  fprintf(stderr, PREFIXO "o R recusou um comando (%s):\n  %s\n", erro[0] ? erro : "sem detalhe",
          comando);
  return 0;
}

/* `texto` como literal de cadeia do R, entre aspas; 0 se não couber. */
static int literal_r(const char *texto, char *saida, size_t tamanho) {
  /* Copies byte by byte, replacing the characters that would end or alter an R string. For example
     a"b becomes "a\"b", six characters plus the terminator, so it needs a buffer of 7. On a 0
     return the output may be partial and unterminated, and must not be used. */
  size_t j = 0;
  if (tamanho < 3) return 0;
  saida[j++] = '"';
  for (const char *c = texto; *c; ++c) {
    const char *troca = NULL;
    switch (*c) {
      case '\\': troca = "\\\\"; break;
      case '"': troca = "\\\""; break;
      case '\n': troca = "\\n"; break;
      case '\r': troca = "\\r"; break;
      case '\t': troca = "\\t"; break;
    }
    size_t n = troca ? strlen(troca) : 1;
    /* The extra 2 reserves room for the closing quote and the terminator, which are written after
       the loop without another check. */
    if (j + n + 2 > tamanho) return 0;
    if (troca) {
      memcpy(saida + j, troca, n);
      j += n;
    } else {
      saida[j++] = *c;
    }
  }
  saida[j++] = '"';
  saida[j] = '\0';
  return 1;
}

/* Caminho de um arquivo de dados na pasta de trabalho do programa. */
static int caminho_dados(const char *nome, char *saida, size_t tamanho) {
  /* The fallback also guarantees a non-empty string, which the pasta[strlen(pasta) - 1] access
     below depends on. */
  const char *pasta = workspace[0] ? workspace : "/tmp/";
  int n = snprintf(saida, tamanho, "%s%s%s", pasta,
                   pasta[strlen(pasta) - 1] == '/' ? "" : "/", nome);
  /* snprintf returns the length it wanted to write, so a result equal to the buffer size already
     means the last character was lost. */
  if (n < 0 || (size_t)n >= tamanho) {
    fprintf(stderr, PREFIXO "caminho longo demais na pasta %s\n", pasta);
    return 0;
  }
  return 1;
}

static FILE *abrir_para_gravar(const char *caminho) {
  /* Mode "w" discards the data of the previous run, so each file holds only the latest simulation. */
  FILE *f = fopen(caminho, "w");
  if (!f) fprintf(stderr, PREFIXO "não foi possível gravar %s: %s\n", caminho, strerror(errno));
  return f;
}

static int fechar(FILE *f, const char *caminho) {
  /* The stream's error flag is sticky, which lets the callers write in loops without testing each
     fprintf. It has to be read before fclose, after which the stream no longer exists. */
  int ok = !ferror(f);
  /* Closing flushes the buffered data, so a full disk may only show up here. It runs even after an
     earlier error, so the stream is released. */
  if (fclose(f) != 0) ok = 0;
  if (!ok) fprintf(stderr, PREFIXO "erro ao gravar %s: %s\n", caminho, strerror(errno));
  return ok;
}

/* ---- As simulações ---- */

static int executar_tcl(void) {
  /* All the work happens in R, so neither the CSV files nor the generator above are used. Each
     sample is one matrix column: for n = 30, 150000 draws fill a 30 by 5000 matrix and colMeans
     yields 5000 means. local() keeps the variables out of the user's session, and ylim includes
     the peak of the normal curve so that it is not cut off. */
  return r("local({"
           " replicas <- 5000; tamanhos <- c(1, 2, 5, 30);"
           " medias <- lapply(tamanhos, function(n) colMeans(matrix(rexp(n * replicas), nrow = n)));"
           " assim <- function(x) { d <- x - mean(x); mean(d^3) / mean(d^2)^1.5 };"
           " cat('\\nTeorema Central do Limite: médias de', replicas,"
           " 'amostras de uma exponencial de média 1\\n');"
           " cat('=================================================================\\n');"
           " tab <- data.frame(n = tamanhos, 'Média das médias' = sapply(medias, mean),"
           " 'DP das médias' = sapply(medias, sd), 'DP teórico (1/raiz(n))' = 1 / sqrt(tamanhos),"
           " 'Assimetria' = sapply(medias, assim), check.names = FALSE);"
           " print(round(tab, 3), row.names = FALSE);"
           " cat('A assimetria da exponencial é 2; a das médias cai com 2/raiz(n).\\n');"
           " dev.new(); par(mfrow = c(2, 2), mar = c(4.5, 4.5, 3, 1));"
           " for (k in seq_along(tamanhos)) { n <- tamanhos[k]; m <- medias[[k]];"
           " h <- hist(m, breaks = 40, plot = FALSE);"
           " hist(m, breaks = 40, freq = FALSE, col = 'lightsteelblue', border = 'white',"
           " ylim = c(0, max(h$density, dnorm(1, 1, 1 / sqrt(n))) * 1.05),"
           " main = paste('Médias de amostras de tamanho', n), xlab = 'Média da amostra',"
           " ylab = 'Densidade');"
           " curve(dnorm(x, 1, 1 / sqrt(n)), add = TRUE, col = 'firebrick', lwd = 2) };"
           " invisible(NULL) })");
}

static int executar_pi(void) {
  enum { PONTOS = 5000 };
  /* The sizes build on each other. A workspace of 4095 bytes plus a slash and the file name fits
     in 4200; escaping can at most double that and adds two quotes, which fits in 8600. The command
     holds the literal twice plus the script text. */
  char caminho[4200], literal[8600], comando[2 * sizeof literal + 4096];
  if (!caminho_dados("monte_carlo_pi.csv", caminho, sizeof caminho)) return 0;
  FILE *f = abrir_para_gravar(caminho);
  if (!f) return 0;
  int dentro = 0;
  fprintf(f, "x,y,dentro\n");
  for (int i = 0; i < PONTOS; ++i) {
    double x = uniforme(), y = uniforme();
    /* Decided on the full-precision values and stored as a column, so R does not have to recompute
       it from coordinates rounded to six decimals. For example (0.6, 0.7) gives 0.85 and counts as
       inside, while (0.8, 0.7) gives 1.13 and does not. */
    int d = x * x + y * y <= 1.0;
    dentro += d;
    fprintf(f, "%.6f,%.6f,%d\n", x, y, d);
  }
  /* The file must be closed before the command is sent, otherwise R could read it with the last
     rows still in the buffer. */
  if (!fechar(f, caminho)) return 0;
  if (!literal_r(caminho, literal, sizeof literal)) return 0;
  /* This text passes through snprintf first, so %% reaches R as a single percent sign. Inside R's
     own sprintf a printed percent needs doubling again, hence %%%%; the legend text is a plain
     string and needs only %%. The arguments are the path, the count and the path again. With 3930
     points inside, est is 4 * 3930 / 5000 = 3.144 and the standard error about 0.023. */
  int n = snprintf(comando, sizeof comando,
           "local({"
           " d <- read.csv(%s); n <- nrow(d); est <- 4 * %d / n; p <- est / 4;"
           " cat('\\nEstimativa de pi por Monte Carlo\\n');"
           " cat('================================\\n');"
           " cat('Pontos sorteados:', n, '  dentro do quarto de círculo:', sum(d$dentro), '\\n');"
           " cat(sprintf('Estimativa de pi: %%.5f   (pi = %%.5f; erro = %%+.5f)\\n', est, pi, est - pi));"
           " cat(sprintf('Erro padrão de Monte Carlo: %%.5f; IC de 95%%%%: %%.4f a %%.4f\\n',"
           " 4 * sqrt(p * (1 - p) / n), est - 1.96 * 4 * sqrt(p * (1 - p) / n),"
           " est + 1.96 * 4 * sqrt(p * (1 - p) / n)));"
           " cat('Pontos gravados em', %s, '\\n');"
           " dev.new(); par(mar = c(4.5, 4.5, 3, 1));"
           " plot(d$x, d$y, pch = 20, cex = 0.4, asp = 1, xlab = 'x', ylab = 'y',"
           " col = ifelse(d$dentro == 1, 'steelblue', 'gray60'),"
           " main = sprintf('%%d pontos: pi estimado = %%.4f', n, est));"
           " curve(sqrt(1 - x^2), 0, 1, add = TRUE, lwd = 2, col = 'firebrick');"
           " dev.new(); par(mar = c(4.5, 4.5, 3, 1));"
           " acumulada <- 4 * cumsum(d$dentro) / seq_len(n);"
           " plot(seq_len(n), acumulada, type = 'l', log = 'x', col = 'steelblue',"
           " ylim = pi + c(-0.5, 0.5), xlab = 'Número de pontos (escala log)',"
           " ylab = 'Estimativa de pi', main = 'Convergência da estimativa');"
           " abline(h = pi, lty = 2, col = 'firebrick');"
           " k <- seq_len(n); lines(k, pi + 1.96 * 4 * sqrt(pi / 4 * (1 - pi / 4) / k), lty = 3);"
           " lines(k, pi - 1.96 * 4 * sqrt(pi / 4 * (1 - pi / 4) / k), lty = 3);"
           " legend('topright', c('estimativa', 'pi', 'faixa de 95%%'), lty = c(1, 2, 3),"
           " col = c('steelblue', 'firebrick', 'black'), bty = 'n');"
           " invisible(NULL) })",
           literal, dentro, literal);
  /* A truncated command is never sent, since R would receive an incomplete expression. */
  return n > 0 && (size_t)n < sizeof comando && r(comando);
}

static int executar_passeio(void) {
  /* The R script takes both counts from the file, but its colour list has five names and the
     documentation states both numbers, so keep them in step. */
  enum { PASSOS = 1000, TRAJETORIAS = 5 };
  char caminho[4200], literal[8600], comando[2 * sizeof literal + 4096];
  if (!caminho_dados("passeio_aleatorio.csv", caminho, sizeof caminho)) return 0;
  FILE *f = abrir_para_gravar(caminho);
  if (!f) return 0;
  int posicao[TRAJETORIAS] = {0};
  /* Produces the header passo,t1,...,t5 and then a row of zeros for step 0. The file thus has 1001
     data rows, which is why the script takes n from max(d$passo) and not from the row count. */
  fprintf(f, "passo");
  for (int j = 0; j < TRAJETORIAS; ++j) fprintf(f, ",t%d", j + 1);
  fprintf(f, "\n0");
  for (int j = 0; j < TRAJETORIAS; ++j) fprintf(f, ",0");
  fprintf(f, "\n");
  for (int t = 1; t <= PASSOS; ++t) {
    fprintf(f, "%d", t);
    for (int j = 0; j < TRAJETORIAS; ++j) {
      /* The top bit of the generator output acts as a fair coin. Draws of 1, 1, 0 move a
         trajectory to 1, 2 and back to 1. */
      posicao[j] += (proximo_aleatorio() >> 63) ? 1 : -1;
      fprintf(f, ",%d", posicao[j]);
    }
    fprintf(f, "\n");
  }
  if (!fechar(f, caminho)) return 0;
  if (!literal_r(caminho, literal, sizeof literal)) return 0;
  /* d[-1] drops the step column, leaving one matrix column per trajectory, so the last row holds
     the final positions. With n = 1000 the dashed curves end near ±63.2 and the axis reaches at
     least ±69.6, or further if a trajectory goes beyond that. The percent signs are doubled for
     snprintf here too. */
  int n = snprintf(comando, sizeof comando,
           "local({"
           " d <- read.csv(%s); trajetorias <- as.matrix(d[-1]); n <- max(d$passo);"
           " cat('\\nPasseio aleatório simétrico:', ncol(trajetorias), 'trajetórias de', n, 'passos\\n');"
           " cat('==========================================================\\n');"
           " tab <- data.frame(Trajetória = seq_len(ncol(trajetorias)),"
           " 'Posição final' = trajetorias[nrow(trajetorias), ],"
           " 'Maior afastamento' = apply(abs(trajetorias), 2, max), check.names = FALSE);"
           " print(tab, row.names = FALSE);"
           " cat(sprintf('Desvio padrão teórico da posição final: raiz(%%d) = %%.1f\\n', n, sqrt(n)));"
           " cat('Dados gravados em', %s, '\\n');"
           " dev.new(); par(mar = c(4.5, 4.5, 3, 1));"
           " lim <- range(trajetorias, 2.2 * sqrt(n), -2.2 * sqrt(n));"
           " matplot(d$passo, trajetorias, type = 'l', lty = 1, lwd = 1.3, ylim = lim,"
           " col = c('steelblue', 'firebrick', 'seagreen', 'darkorange', 'purple'),"
           " xlab = 'Passo', ylab = 'Posição', main = 'Passeio aleatório simétrico');"
           " abline(h = 0, col = 'gray50');"
           " curve(2 * sqrt(x), 0, n, add = TRUE, lty = 2); curve(-2 * sqrt(x), 0, n, add = TRUE, lty = 2);"
           " legend('topleft', 'limites de 2 desvios padrão (2 raiz(t))', lty = 2, bty = 'n');"
           " invisible(NULL) })",
           literal, literal);
  return n > 0 && (size_t)n < sizeof comando && r(comando);
}

/* ---- As quatro exportações ---- */

ONDRIX_PLUGIN_EXPORT void Get_Workspace(const char *path) {
  /* Copies the path, so the caller's string need not outlive the call. NULL is stored as an empty
     path, and anything beyond 4095 bytes is cut. */
  snprintf(workspace, sizeof workspace, "%s", path ? path : "");
}

ONDRIX_PLUGIN_EXPORT void Send_RConnection(const OndrixConectorR *connector) {
  /* Passing NULL returns the plug-in to the disconnected state that Executa reports. */
  conector = connector;
}

ONDRIX_PLUGIN_EXPORT void GetLink(int32_t index, const char **name, const char **doc, uint8_t *ok) {
  /* Out of range, only ok is written; name and doc keep whatever the caller had. For a valid index
     they point to static strings that the caller must not free. */
  if (index < 0 || index >= NUM_ENTRADAS) {
    *ok = 0;
    return;
  }
  *name = entradas[index].nome;
  *doc = entradas[index].doc;
  *ok = 1;
}

ONDRIX_PLUGIN_EXPORT void Executa(int32_t index) {
  /* Has to come before the table is read below, since the index arrives unchecked from the caller. */
  if (index < 0 || index >= NUM_ENTRADAS) {
    fprintf(stderr, PREFIXO "entrada %d inexistente\n", (int)index);
    return;
  }
  const char *nome = entradas[index].nome;
  if (!conector) {
    fprintf(stderr,
            PREFIXO "não está conectado ao R: \"%s\" não pode ser executado. "
                    "Conecte-se ao R (\"Conectar\") e execute de novo.\n",
            nome);
    return;
  }
  /* The version is tested before the Execute member is looked at, and r() calls that member with
     no test of its own. */
  if (conector->versao < 1 || !conector->Execute) {
    fprintf(stderr, PREFIXO "conexão com o R incompatível (versão %u)\n",
            (unsigned)conector->versao);
    return;
  }
  /* Os números vão em texto para o R e para o CSV: sempre com ponto decimal, seja qual for
     a localização do programa. */
  locale_t c_numerico = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
  /* uselocale changes only the calling thread. Under a decimal-comma locale 0.5 would be written
     as 0,500000 and split into two CSV columns. If newlocale fails, the current locale stays in
     force and the entry still runs. */
  locale_t anterior = c_numerico ? uselocale(c_numerico) : (locale_t)0;
  semear();
  /* Adds the entry's name after any more specific message from the helpers. Failure does not
     return early, so the locale is restored either way. */
  if (!entradas[index].executar())
    fprintf(stderr, PREFIXO "\"%s\" não terminou.\n", nome);
  /* The previous locale must be put back before the new one is freed, because a locale still in
     use by the thread may not be released. */
  if (c_numerico) {
    uselocale(anterior);
    freelocale(c_numerico);
  }
}
