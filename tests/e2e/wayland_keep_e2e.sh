#!/usr/bin/env bash
# A copy to the end of a million rows on a headless sway, pasted by another program after
# the window has closed: the process stays without a window and serves the whole text,
# byte for byte, to two readers at once, and ends when another program copies.
# Usage: wayland_keep_e2e.sh <tableclip executable>
set -euo pipefail
app=$1
. "$(dirname "$0")/wayland_app.sh"

numbered_customers "$tmp/data" 1000000
numbered_customers_text "$tmp/data" >"$tmp/expected"
expect_whole() {
  cmp -s "$2" "$tmp/expected" ||
    fail "$1: $(stat -c %s "$2") bytes, $(cmp "$2" "$tmp/expected" 2>&1 | head -1)"
  echo "ok: $1"
}

start_app "$tmp/data"
copy_and_read key "${ctrl_shift_c[@]}"
expect_whole "Ctrl+Shift+C with the window open" "$tmp/out"
close_main
await no_window_shown "$main_title" || fail "the window did not close"
clipboard >"$tmp/a" &
clipboard >"$tmp/b"
wait $!
expect_whole "the first of two pastes after the window has closed" "$tmp/a"
expect_whole "the second of two pastes after the window has closed" "$tmp/b"
# For the record (the shared libraries' pages aside, which the system may drop).
echo "the process without its window: $(awk '/^Anonymous:/ {print $2}' "/proc/$app_pid/smaps_rollup") KiB" \
  "of memory of its own for $(stat -c %s "$tmp/expected") bytes of text"
wl-copy 'other program'
await app_ended || fail "the program stayed after another program copied"
echo "ok: the program ended when another program copied"
echo "PASS"
