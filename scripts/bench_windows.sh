#!/usr/bin/env bash
# The Windows build's copy figure, in one command:
#
#   scripts/bench_windows.sh
#
# Builds the Linux benchmarks in Release into build-bench/ (or $BENCH_BUILD_DIR) as
# scripts/bench.sh does, and bench_windows_copy_to_end into the Windows build tree
# (BUILD_DIR, default build-windows/; scripts/build-windows.sh configures it, with the
# benchmarks on), generates the large table once, and runs alternately, on one Xvfb:
#   ours  SpeedButton2Click to the end on Qt's windows platform under wine, the real
#         clipboard, from a copy of the deployed folder (the DLLs as they ship)
#   peer  the Linux build's same click (bench_copy_to_end) on the xcb platform
# and prints: the click (the clipboard owned) against the Linux build's, the peak working
# set of the copy and of the first paste (another process reading CF_UNICODETEXT) against
# the text's UTF-16 size, and the working set left once another program has copied
# against the one before the copy. Exits 1 when a figure misses its target.
#
# Environment: RUNS (default 7, at least 5), ROWS (default 1000000), BENCH_BUILD_DIR,
# BUILD_DIR, JOBS (for the Windows build).
set -euo pipefail

only_default="copy"
here=$(dirname "$0")
. "$here/bench_common.sh"
win_build=$(realpath -m "${BUILD_DIR:-$root/build-windows}")

configure_bench || exit 2
for target in bench_gen_customer bench_copy_to_end; do
  build_bench_target "$target" || { echo "$target did not build" >&2; exit 2; }
done
log "Windows build in $win_build"
BUILD_DIR="$win_build" "$root/scripts/build-windows.sh" -DTABLECLIP_BENCH=ON >/dev/null
cmake --build "$win_build" --target bench_windows_copy_to_end >"$work/win-build.log" 2>&1 ||
  { tail -20 "$work/win-build.log" >&2; exit 2; }
deps=$(sed -n 's/^TABLECLIP_WINDOWS_PREFIX:[A-Z]*=//p' "$win_build/CMakeCache.txt")
folder=$work/tableclip
cp -r "$win_build/deploy/tableclip" "$folder"
cp "$win_build/bench_windows_copy_to_end.exe" "$folder/"

big=$(table "$rows")
count=$(sqlite3 -batch "$big/customer.db" 'select count(*) from customer')
config=$(alias_config "$big")
printf '[DBDEMOS]\r\npath = Z:%s\r\n' "$big" >"$work/aliases-windows.ini"
start_display
export WINEPREFIX=$work/wine
"$root/cmake/wine_run.sh" "$deps" "$WINEPREFIX" wineboot -i >/dev/null 2>&1 || true
wineserver -w
wineserver -p
trap 'wineserver -k 2>/dev/null || true; cleanup' EXIT

ours_once() {
  "$root/cmake/wine_run.sh" "$deps" "$WINEPREFIX" "$folder/bench_windows_copy_to_end.exe" \
    --aliases "Z:$work/aliases-windows.ini" --expect "$count" 2>/dev/null | tr -d '\r'
}
peer_once() {
  QT_QPA_PLATFORM=xcb "$bin/bench_copy_to_end" --aliases "$config/tableclip/aliases.ini" \
    --expect "$count" 2>/dev/null
}
log "copy to the end: $rows rows, $runs runs each, alternating"
ours_once >/dev/null
peer_once >/dev/null
: >"$work/ours" >"$work/peer" >"$work/peak" >"$work/paste_peak" >"$work/left" >"$work/complete" >"$work/start"
utf16=0
for ((i = 1; i <= runs; i++)); do
  line=$(ours_once)
  echo "   ours $i: $line" >&2
  field click_ms "$line" >>"$work/ours"
  field peak_kib "$line" >>"$work/peak"
  field peak_after_kib "$line" >>"$work/paste_peak"
  field complete "$line" >>"$work/complete"
  field rss_before_kib "$line" >>"$work/start"
  echo $(($(field rss_replaced_kib "$line") - $(field rss_before_kib "$line"))) >>"$work/left"
  utf16=$(field utf16_bytes "$line")
  line=$(peer_once)
  echo "   peer $i: $line" >&2
  field click_ms "$line" >>"$work/peer"
done

ours=$(median <"$work/ours")
peer=$(median <"$work/peer")
r=$(ratio "$ours" "$peer")
result "Windows copy to end, ${rows} rows (ms)" "$ours" "$peer" "$r" "<= 2x Linux build" "$(at_most "$r" 2)"
bad=$(grep -vc '^yes$' "$work/complete" || true)
result "complete copies (records)" "$count" "$count" "-" "all, every run" \
  "$([ "$bad" -eq 0 ] && echo pass || echo FAIL)"
utf16_mib=$(awk -v b="$utf16" 'BEGIN { printf "%.1f", b / 1048576 }')
peak=$(median_mib <"$work/peak")
r=$(ratio "$peak" "$utf16_mib")
result "peak working set of the copy vs UTF-16 text (MiB)" "$peak" "$utf16_mib" "$r" "<= 1.5x text" "$(at_most "$r" 1.5)"
paste_peak=$(median_mib <"$work/paste_peak")
r=$(ratio "$paste_peak" "$utf16_mib")
result "  the same with the first paste rendered (MiB)" "$paste_peak" "$utf16_mib" "$r" \
  "<= 1.5x text" "$(at_most "$r" 1.5)"
# What the peaks above stand on: wine's own libraries, Qt, ICU's data, the grid's rows.
# The GL driver is not among them (with llvmpipe on Xvfb some 85 MiB): Qt 6.4's windows
# platform asked Direct3D 9 for the adapter as it created the first top-level window, a
# placement rule for OpenGL windows that our Qt build keeps to OpenGL windows
# (scripts/build-windows.sh).
start=$(median_mib <"$work/start")
r=$(ratio "$start" "$utf16_mib")
result "  the working set before the click, grid shown (MiB)" "$start" "$utf16_mib" "$r" "(what the peaks include)" "-"
left=$(median_mib <"$work/left")
r=$(ratio "$left" "$utf16_mib")
result "left once another program copied (MiB)" "$left" "$utf16_mib" "$r" "<= 0.05x text" "$(at_most "$r" 0.05)"

summary
