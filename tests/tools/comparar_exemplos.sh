#!/usr/bin/env bash
# Runs the examples of R's base and recommended packages through ondrix-rhost and under
# Rscript, file by file, and reports how many print the same. Outside CI; takes minutes.
#
#   tests/tools/comparar_exemplos.sh [--build <pasta>] [--saida <pasta>] [--jobs N] [pacote...]
#
# Each example file (tools::Rd2ex over the installed help) runs as one command,
#   library(<pacote>); source("<arquivo>", echo = TRUE, max.deparse.length = Inf)
# in a folder of its own, through the host (as the program sends commands) and twice under
# Rscript -e with the same text (before and after the host's run). Without a display, so both
# draw into Rplots.pdf. A file whose two Rscript runs differ (times, memory figures, addresses)
# counts as "varia", not as a difference. The report (resumo.txt, and for each difference the two outputs) stays in
# --saida.
set -euo pipefail

# One file both ways (the script calls itself so, through xargs): prints "<resultado> <arquivo>".
um() {
  local rel="$1" nome
  nome="${rel%.R}"
  local base="$ONDRIX_SAIDA/execucoes/$nome" arquivo="$ONDRIX_SAIDA/exemplos/$rel"
  local pacote="${rel%%/*}"
  local comando="library($pacote); source(\"$arquivo\", echo = TRUE, max.deparse.length = Inf)"
  mkdir -p "$base/host" "$base/r1" "$base/r2"
  # The outputs beside the run's folder, not in it: dir(".") would list them.
  # OLDPWD as the host gets it: the cd would change it for Rscript alone.
  rscript() { (o="${OLDPWD-}"; cd "$base/$1" && OLDPWD="$o" timeout 60 Rscript -e "$comando" > "$base/$1.out" 2> "$base/$1.err" < /dev/null) && echo ok > "$base/$1.status" || echo erro > "$base/$1.status"; }
  # The host between the two Rscript runs: what changes with the clock shows in theirs too.
  rscript r1
  "$ONDRIX_HOST" "$base/host" "$comando" 60 > /dev/null 2>&1 || echo falhou > "$base/host/host.status"
  rscript r2
  # The folder each run had, and R's temporary folder, are the run's own.
  norm() { sed -e "s#$base/[a-z0-9]*#<pasta>#g" -e 's#/tmp/Rtmp[A-Za-z0-9]*#<tmp>#g' "$@"; }
  local h r1 r2
  h="$(norm "$base/host/host.out"; echo ---; norm "$base/host/host.err"; grep -q '^ok$' "$base/host/host.status" && echo ok || echo erro)"
  r1="$(norm "$base/r1.out"; echo ---; norm "$base/r1.err" | sed '/^Execution halted$/d'; cat "$base/r1.status")"
  r2="$(norm "$base/r2.out"; echo ---; norm "$base/r2.err" | sed '/^Execution halted$/d'; cat "$base/r2.status")"
  if [ "$r1" != "$r2" ]; then
    echo "varia $rel"
  elif [ "$h" = "$r1" ]; then
    echo "igual $rel"
    rm -rf "$base"
  else
    printf '%s\n' "$h" > "$base/host.txt"
    printf '%s\n' "$r1" > "$base/rscript.txt"
    echo "difere $rel"
  fi
}
if [ "${1:-}" = "--um" ]; then
  um "$2"
  exit 0
fi

raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$raiz/build"
saida=""
jobs=8
pacotes=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --saida) saida="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    -*) echo "uso: $0 [--build <pasta>] [--saida <pasta>] [--jobs N] [pacote...]" >&2; exit 2 ;;
    *) pacotes+=("$1"); shift ;;
  esac
done
[ -n "$saida" ] || saida="$(mktemp -d "${TMPDIR:-/tmp}/ondrix-exemplos-XXXXXX")"
mkdir -p "$saida"
cmake --build "$build" --target ondrix-rodar-no-host >&2
host="$build/tests/tools/ondrix-rodar-no-host"

# The example files, one folder per package.
Rscript --vanilla - "$saida/exemplos" "${pacotes[@]}" <<'R'
a <- commandArgs(TRUE)
destino <- a[1]
pacotes <- a[-1]
if (!length(pacotes))
  pacotes <- rownames(installed.packages(priority = c("base", "recommended")))
for (p in pacotes) {
  dir.create(file.path(destino, p), recursive = TRUE, showWarnings = FALSE)
  db <- tools::Rd_db(p)
  for (n in names(db)) {
    f <- file.path(destino, p, sub("\\.Rd$", ".R", basename(n)))
    tools::Rd2ex(db[[n]], f, commentDontrun = TRUE, commentDonttest = FALSE)
  }
}
R

unset DISPLAY
export LC_ALL=C.UTF-8 ONDRIX_SAIDA="$saida" ONDRIX_HOST="$host"


(cd "$saida/exemplos" && find . -name '*.R' | sed 's#^\./##' | sort) > "$saida/arquivos.txt"
xargs -P "$jobs" -I{} bash "${BASH_SOURCE[0]}" --um {} < "$saida/arquivos.txt" | sort -k2 > "$saida/resultados.txt"
{
  echo "arquivos: $(wc -l < "$saida/arquivos.txt")"
  for r in igual difere varia; do echo "$r: $(grep -c "^$r " "$saida/resultados.txt" || true)"; done
  echo
  grep '^difere ' "$saida/resultados.txt" || true
} > "$saida/resumo.txt"
cat "$saida/resumo.txt"
echo "relatório em $saida (diff -u execucoes/<arquivo>/rscript.txt execucoes/<arquivo>/host.txt)" >&2
