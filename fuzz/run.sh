#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (not part of CI).
#   fuzz/run.sh [seconds per target, default 60] [target...]
# Findings land in $ONDRIX_FUZZ_DIR/artefatos/<target>/ (default build-fuzz/); the grown corpus in
# $ONDRIX_FUZZ_DIR/corpus/<target>/, seeded from fuzz/corpus/<target>/, which stays as it is.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ONDRIX_FUZZ_DIR:-$top/build-fuzz}
segundos=${1:-60}
shift || true
alvos=("$@")
[ ${#alvos[@]} -gt 0 ] || alvos=(leitor_ini pacote qap)

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DONDRIX_SANITIZE=ON -DONDRIX_BUILD_FUZZ=ON \
  -DONDRIX_WITH_UI=OFF -DONDRIX_BUILD_TESTS=OFF -DONDRIX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target "${alvos[@]/#/fuzz_}"

# The package target writes a folder tree per input: keep it in memory when possible.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

falhas=0
for alvo in "${alvos[@]}"; do
  corpus=$build/corpus/$alvo
  artefatos=$build/artefatos/$alvo
  mkdir -p "$corpus" "$artefatos"
  echo "== fuzz_$alvo: ${segundos}s" >&2
  if ! "$build/fuzz/fuzz_$alvo" -max_total_time="$segundos" -max_len=65536 -timeout=20 -rss_limit_mb=4096 \
      -print_final_stats=1 -dict="$top/fuzz/$alvo.dict" -artifact_prefix="$artefatos/" \
      "$corpus" "$top/fuzz/corpus/$alvo" \
      2> "$build/fuzz_$alvo.log"; then
    falhas=$((falhas + 1))
    echo "fuzz_$alvo found a fault: see $build/fuzz_$alvo.log and $artefatos/" >&2
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$build/fuzz_$alvo.log" >&2 || true
done
exit $((falhas > 0))
