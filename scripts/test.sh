#!/usr/bin/env bash
# Installs what is missing (scripts/packages.txt and packages-test.txt), builds with the
# tests whatever an earlier configure left in the cache, and runs every test; finding no
# test fails. Arguments are passed to the configure step (CI: -DTABLECLIP_WERROR=ON
# -DTABLECLIP_BENCH=ON).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" packages.txt packages-test.txt
"$root/scripts/build.sh" -DBUILD_TESTING=ON "$@"
cd "${BUILD_DIR:-$root/build}"
ctest --output-on-failure --no-tests=error -j "$(nproc)"
