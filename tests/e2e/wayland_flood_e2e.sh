#!/usr/bin/env bash
# On a headless sway, after the window has closed: a flood of readers that never read,
# far more than the program's descriptors (a low `ulimit -n`), leaves the process serving,
# the next reader gets the whole text, and SIGTERM then ends the windowless process as it
# ends the window.
# Usage: wayland_flood_e2e.sh <tableclip executable>
set -euo pipefail
app=$1
. "$(dirname "$0")/wayland_app.sh"

# Larger than the pipes between the program, a reader and what follows it: a reader that
# never reads holds its paste open.
numbered_customers "$tmp/data" 100000
numbered_customers_text "$tmp/data" >"$tmp/expected"
readers=300

ulimit -Sn 128
start_app "$tmp/data"
ulimit -Sn "$(ulimit -Hn)"
copy_and_read key "${ctrl_shift_c[@]}"
cmp -s "$tmp/out" "$tmp/expected" || fail "the copy to the end: $(stat -c %s "$tmp/out") bytes"
close_main
await no_window_shown "$main_title" || fail "the window did not close"

for _ in $(seq $readers); do
  wl-paste -n 2>/dev/null | sleep 60 &
  pids+=($!)
done
sleep 2
app_running || fail "the program ended under $readers readers that never read: $(cat "$tmp/app.log")"
clipboard >"$tmp/after" || fail "no paste after the flood: $(cat "$tmp/app.log")"
cmp -s "$tmp/after" "$tmp/expected" ||
  fail "the paste after the flood: $(stat -c %s "$tmp/after") bytes"
echo "ok: $readers readers that never read, and the next reader gets the whole text"

kill -TERM "$app_pid"
await app_ended || fail "SIGTERM did not end the process without its window"
wait "$app_pid" && status=0 || status=$?
[ "$status" -eq 0 ] || fail "the process without its window ended with $status after SIGTERM"
echo "ok: SIGTERM ended the process without its window"
grep -i 'error\|warning' "$tmp/app.log" && fail "the program complained: $(cat "$tmp/app.log")"
echo "PASS"
