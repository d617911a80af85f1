#!/usr/bin/env bash
# Runs every test once more, built with clang under AddressSanitizer (LeakSanitizer on)
# and UndefinedBehaviorSanitizer in build-asan/ (or $ASAN_BUILD_DIR): the unit tests, the
# window tests, the real executables of the end-to-end tests, and each fuzz target as a
# libFuzzer binary over its corpus. Any report fails the test that shows it. JOBS caps the
# parallel jobs of the build and of ctest (default: one per core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" packages.txt packages-test.txt
. "$root/scripts/sanitizers.sh"
build=${ASAN_BUILD_DIR:-$root/build-asan}
configure_sanitized "$build" "" -DTABLECLIP_FUZZ=ON
cmake --build "$build" -j "${JOBS:-$(nproc)}"
cd "$build"
ctest --output-on-failure -j "${JOBS:-$(nproc)}"
