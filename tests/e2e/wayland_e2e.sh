#!/usr/bin/env bash
# The real executable as a native Wayland client on a headless sway: the three copy keys,
# the text kept after the window has closed (the process stays without a window), and
# the process gone as soon as another program (or a later copy of ours) copies. The clipboard is read back with
# wl-paste, as another program would.
# Usage: wayland_e2e.sh <tableclip executable>
set -euo pipefail
app=$1
. "$(dirname "$0")/wayland_app.sh"

two_customers "$tmp/data"

start_app "$tmp/data"
copy_and_read key "${ctrl_c[@]}"
expect_bytes "Ctrl+C, the current record" "$row1"
copy_and_read key "${ctrl_shift_c[@]}"
expect_bytes "Ctrl+Shift+C, to the end" "$row1$row2"
copy_and_read key "${ctrl_alt_c[@]}"
expect_bytes "Ctrl+Alt+C, the current record as CSV" '1221,"Kato Trading",Sendai\r\n'
# Both of the text's types.
copy_and_read key "${ctrl_shift_c[@]}"
for type in text/plain 'text/plain;charset=utf-8'; do
  clipboard "$type" >"$tmp/out"
  expect_bytes "Ctrl+Shift+C as $type" "$row1$row2"
done

close_main
await no_window_shown "$main_title" || fail "the window did not close"
clipboard >"$tmp/out"
expect_bytes "the text after the window has closed" "$row1$row2"
app_running || fail "the program did not stay for its text: $(cat "$tmp/app.log")"
# A later copy of ours ends the one that stayed, as another program's copy would: never
# more than one stays.
first_pid=$app_pid
start_app
key "${ctrl_c[@]}"  # no marker first: another program's copy would end the first itself
second_copy_there() { clipboard >"$tmp/out" && copied_is "$row1"; }
await second_copy_there || fail "the second program's copy: $(od -c "$tmp/out" | head -3)"
await sh -c "! kill -0 $first_pid 2>/dev/null" || fail "the first program stayed after a later copy of ours"
echo "ok: the first program ended at a later copy of ours"
close_main
await no_window_shown "$main_title" || fail "the second window did not close"
app_running || fail "the second program did not stay for its text"
wl-copy 'other program'
await app_ended || fail "the program stayed after another program copied"
clipboard_is 'other program' || fail "the other program's text is not on the clipboard"
echo "ok: the program ended when another program copied"
grep -i 'error\|warning' "$tmp/app.log" && fail "the program complained: $(cat "$tmp/app.log")"
echo "PASS"
