#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Arguments are passed to the
# configure step (CI: -DTABLECLIP_WERROR=ON -DTABLECLIP_BENCH=ON).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$@"
cd "${BUILD_DIR:-$root/build}"
ctest --output-on-failure -j "$(nproc)"
