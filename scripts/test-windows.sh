#!/usr/bin/env bash
# The Windows stage of CI: cross-builds tableclip for Windows (scripts/build-windows.sh:
# the dependency cache when present, from source when not), runs the unit tests under
# wine on a virtual display, then the end-to-end tests of tableclip.exe (its ODBC engine
# through the host's SQLite driver among them), makes the zip and the NSIS installer with
# cpack, checks that what ships is stripped (printing the sizes), and runs the installer
# end to end (tests/windows/installer_check.sh).
# Usage: scripts/test-windows.sh [CMAKE-ARGS...]; BUILD_DIR as for build-windows.sh
# (default build-windows/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$root/build-windows}")
start=$(date +%s)
# One wine test per core: more, and a starved test's waits run out (8 at most, as for
# the Linux suite).
cores=$(nproc)
jobs=$((cores < 8 ? cores : 8))
exe=$(BUILD_DIR="$build" "$root/scripts/build-windows.sh" "$@" | tail -n1)
echo "tableclip.exe: $exe"
cd "$build"
# One wine server for the whole run (the build tree's prefix, as wine_run.sh takes it):
# a test started while the last one's server is going away fails to start.
export WINEPREFIX="$build/wineprefix"
wineserver -w  # the build's own server ends first
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
# Wine's own services start with the first program and live as long as the server; started
# here, they hold no test's output open (ctest would wait for it to close).
"$root/cmake/wine_run.sh" "" "$WINEPREFIX" wineboot </dev/null >/dev/null 2>&1
# The unit tests as a Japanese user (ja-JP, code page 932) and as an English one (en-US,
# 1252), as Windows users have it. Wine takes its user's locale from LANG only when the
# system has that locale: one it lacks is made here (LOCPATH is where glibc then looks).
locales="$build/locales"
for locale in ja_JP en_US; do
  if ! locale -a 2>/dev/null | grep -qix "$locale.utf-\?8" && ! [ -d "$locales/$locale.UTF-8" ]; then
    mkdir -p "$locales"
    localedef -i "$locale" -f UTF-8 "$locales/$locale.UTF-8"
  fi
done
[ -d "$locales" ] && export LOCPATH="$locales"
# The tests skipped in the last ctest run, each with its reason (ctest shows the output of
# failures only).
skipped_tests() {
  awk '/: Skipped$/ { skipping = 1; reason = ""; next }
       skipping && /^\[  SKIPPED \] / { print "  skipped " $4 ": " reason; skipping = 0; next }
       skipping { reason = reason (reason == "" ? "" : " ") $0 }' Testing/Temporary/LastTest.log
}
for locale in ja_JP.UTF-8 en_US.UTF-8; do
  echo "== unit tests as a user of $locale"
  # Qt's windows platform plugin (and the clipboard) need a display, also under wine.
  status=0
  LANG=$locale LC_ALL=$locale xvfb-run -a ctest -j"$jobs" --output-on-failure \
    -E '^tableclip_windows_(odbc_)?e2e$' || status=$?
  skipped_tests
  [ "$status" = 0 ] || exit "$status"
done
wineserver -k
ctest --output-on-failure -R '^tableclip_windows_(odbc_)?e2e$'
# An end-to-end test skipped for a missing package says which.
grep -h '^skipped tableclip_windows_' Testing/Temporary/LastTest.log | sed 's/^/  /' || true
cpack >cpack.log 2>&1 || { tail -n 30 cpack.log >&2; exit 1; }
ls -l "$build"/tableclip-*-win64.zip "$build"/tableclip-*-win64.exe
# What ships is stripped: no debug section in any executable or DLL of the folder.
debug=$(find deploy/tableclip -iname '*.dll' -o -iname '*.exe' | while read -r f; do
  [ "$(x86_64-w64-mingw32-objdump -h "$f" | grep -c ' \.debug_')" = 0 ] || echo "$f"
done)
[ -z "$debug" ] || { echo "debug sections in: $debug" >&2; exit 1; }
echo "sizes: deployed folder $(du -sk deploy/tableclip | cut -f1) KiB," \
  "zip $(($(stat -c %s "$build"/tableclip-*-win64.zip) / 1024)) KiB," \
  "installer $(($(stat -c %s "$build"/tableclip-*-win64.exe) / 1024)) KiB"
# The installer end to end: installed, refused while the program runs, installed over
# itself, uninstalled; the installed program through the end-to-end test.
"$root/tests/windows/installer_check.sh" "$build"/tableclip-*-win64.exe "$build/clipboard_text.exe" \
  "$root/cmake/wine_run.sh" "$root/tests/windows/tableclip_windows_e2e.sh" \
  "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' CMakeCache.txt)"
echo "Windows stage: $(($(date +%s) - start)) s"
