#!/usr/bin/env bash
# The Windows stage of CI: cross-builds tableclip for Windows (scripts/build-windows.sh:
# the dependency cache when present, from source when not), runs the Windows parts'
# unit tests and the end-to-end test of tableclip.exe under wine, then the rest of the
# unit tests under wine (their results shown; see the README's Windows section for the
# ones that expect Linux's locale and paths), and makes the zip and the NSIS installer
# with cpack. Usage: scripts/test-windows.sh [CMAKE-ARGS...]; BUILD_DIR as for
# build-windows.sh (default build-windows/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$root/build-windows}")
start=$(date +%s)
exe=$(BUILD_DIR="$build" "$root/scripts/build-windows.sh" "$@" | tail -n1)
echo "tableclip.exe: $exe"
cd "$build"
# The whole suite under wine, for the record; then what must pass.
xvfb-run -a ctest -j8 -E tableclip_windows_e2e >ctest-all.log 2>&1 || true
grep -E 'tests passed|tests failed' ctest-all.log | tail -n1 | sed 's/^/all unit tests under wine: /'
xvfb-run -a ctest -j8 --output-on-failure -R '^(Windows|RegionalNames|ApplicationTitle)'
ctest --output-on-failure -R '^tableclip_windows_e2e$'
cpack >cpack.log 2>&1 || { tail -n 30 cpack.log >&2; exit 1; }
ls -l "$build"/tableclip-*-win64.zip "$build"/tableclip-*-win64.exe
echo "Windows stage: $(($(date +%s) - start)) s"
