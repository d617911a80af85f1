#!/usr/bin/env bash
# Configures and builds the project in build/ (or $BUILD_DIR). Arguments are passed to
# the configure step (e.g. -DTABLECLIP_WERROR=ON); TARGET builds one target and what it
# needs instead of everything.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
cmake --build "$build" -j "$(nproc)" ${TARGET:+--target "$TARGET"}
