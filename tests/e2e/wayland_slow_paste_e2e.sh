#!/usr/bin/env bash
# On a headless sway, another program pastes a large copy slowly: meanwhile the window
# answers a click and a copy at once, a second reader gets the whole text, and a reader
# that goes away in the middle costs the program nothing.
# Usage: wayland_slow_paste_e2e.sh <tableclip executable>
set -euo pipefail
app=$1
. "$(dirname "$0")/wayland_app.sh"

numbered_customers "$tmp/data" 1000000
numbered_customers_text "$tmp/data" >"$tmp/expected"
row3=$'1003\t"Company 3"\t仙台\t"note 3"\r'

start_app "$tmp/data"
copy_and_read key "${ctrl_shift_c[@]}"
cmp -s "$tmp/out" "$tmp/expected" || fail "the copy to the end: $(stat -c %s "$tmp/out") bytes"

# A reader that takes 64 KiB every 20 ms (about 14 s for the whole text), and keeps
# the count of what it has read in a file.
wl-paste -n | python3 -c '
import os, sys, time
count = 0
while chunk := sys.stdin.buffer.read(65536):
    count += len(chunk)
    # Replaced whole, so that a look at it never finds it half written.
    with open(sys.argv[1] + ".new", "w") as f:
        f.write(str(count))
    os.replace(sys.argv[1] + ".new", sys.argv[1])
    time.sleep(0.02)' "$tmp/slow_count" &
slow=$!
pids+=($slow)
sleep 0.5
click 100 "$(row_y 3)" "$main_title"
copy_and_read key "${ctrl_c[@]}"
[ "$(cat "$tmp/out")" = "$row3" ] || fail "the click and copy during the slow paste: $(head -c 80 "$tmp/out")"
# A window that answered only once the paste was (nearly) over would have passed the lines
# above.
read_so_far=$(cat "$tmp/slow_count" 2>/dev/null || echo 0)
[ "$read_so_far" -lt $(($(stat -c %s "$tmp/expected") / 2)) ] ||
  fail "the click was answered only after $read_so_far bytes of the slow paste"
echo "ok: a click and a copy answered while a slow reader pastes"

# The slow reader's paste keeps the text it started with; its reader now goes away.
kill "$slow"
wait "$slow" 2>/dev/null || true
sleep 0.5
app_running || fail "the program ended when a reader went away: $(cat "$tmp/app.log")"
key "${ctrl_shift_c[@]}"
await clipboard_other_than "$row3" || fail "no copy after the reader went away"
cmp -s "$tmp/out" <(tail -n +3 "$tmp/expected") || fail "the copy from row 3: $(stat -c %s "$tmp/out") bytes"
echo "ok: a reader that went away cost nothing"
grep -i 'error\|warning' "$tmp/app.log" && fail "the program complained: $(cat "$tmp/app.log")"
echo "PASS"
