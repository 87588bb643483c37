#!/usr/bin/env bash
# Builds the Debian package: installs what is missing, configures a release build for the
# /usr prefix in build-deb/ (or $ONDRIX_DEB_DIR), builds it, and has CPack write
# ondrix_<version>-1_<arch>.deb there. Prints the package's path.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ONDRIX_DEB_DIR:-$top/build-deb}
"$top/scripts/setup.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DONDRIX_BUILD_TESTS=OFF -DONDRIX_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build "$build" --parallel "${ONDRIX_JOBS:-$(nproc)}"
rm -f "$build"/ondrix_*.deb
(cd "$build" && cpack -G DEB --config CPackConfig.cmake >/dev/null)
ls "$build"/ondrix_*.deb
