#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then builds the non-window code with
# AddressSanitizer and UndefinedBehaviorSanitizer in "$build-asan" and runs its tests again.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ONDRIX_BUILD_DIR:-$top/build}
"$top/scripts/setup.sh"
"$top/scripts/build.sh"

# Windows render offscreen; R's graphics windows need an X display, so the run gets a private one.
export QT_QPA_PLATFORM=offscreen
cd "$build"
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure --parallel "$(nproc)"

# The sanitizer run. The R host is instrumented too; R and the font library its graphics
# devices load keep memory until exit, which LeakSanitizer is told to ignore for those
# libraries only (tests/robustez checks the host ends clean with just that).
asan=${build}-asan
cmake -S "$top" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DONDRIX_SANITIZE=ON -DONDRIX_WITH_UI=OFF -DONDRIX_BUILD_BENCH=OFF >/dev/null
cmake --build "$asan" --parallel "$(nproc)"
export LSAN_OPTIONS="suppressions=$top/tests/robustez/lsan-r.supp"
export UBSAN_OPTIONS="print_stacktrace=1"
cd "$asan"
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure --parallel "$(nproc)"
