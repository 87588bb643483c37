#!/usr/bin/env bash
# Installs what is missing, builds, and starts Ondrix from the bundle with the sample packages.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
exec "${ONDRIX_BUILD_DIR:-$top/build}/bundle/ondrix"
