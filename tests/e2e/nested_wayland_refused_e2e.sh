#!/usr/bin/env bash
# On a nested compositor ($compositor: KWin, which compares no serials of selections), a
# copy to the end of a large table, run on one core so that its progress shows:
#   - with another program's text on the clipboard, the keyboard going to the progress
#     and back: the compositor announces that text again, which is no newer copy, and
#     the copy is taken;
#   - another program copying while it runs: the copy started before the other program's,
#     so it is refused. The user gets the error box, never the note, the other program's
#     text stays on the clipboard, and the next copy works.
# Usage: compositor=kwin nested_wayland_refused_e2e.sh <tableclip executable>
set -euo pipefail
app=$1
protocol_log=1
. "$(dirname "$0")/nested_wayland_app.sh"

slow_customers "$tmp/data"
first_row=$'1\t"Company 1"\t"2023-11-14 22:14:21"\t"2020-09-13 12:27:17"\t2017-07-14\t0.142857142857143\t1.25\t1\t0.3333\t"note 1"\r'

launcher=(taskset -c 0)
start_app "$tmp/data" "$first_row"
progress_shown() { grep -c 'set_title("コピー中")' "$tmp/app.log" || true; }

put_marker
shown=$(progress_shown)
key ctrl+shift+c
await clipboard_other_than marker || fail "the copy with its progress was not taken: $(tail -5 "$tmp/app.log")"
[ "$(progress_shown)" -gt "$shown" ] || fail "no progress shown: the copy took too short a time"
box_shown && fail "an error box for a copy that was taken"
head -n 1 "$tmp/out" | cmp -s - <(printf '%s\n' "$first_row") ||
  fail "the copy with its progress: $(head -c 80 "$tmp/out")"
[ "$(wc -l <"$tmp/out")" -eq 3000000 ] || fail "the copy with its progress: $(wc -l <"$tmp/out") lines"
echo "ok: the copy with its progress, taken"

key ctrl+shift+c
# The other program copies again and again while the copy runs, so whenever the copy
# sets the selection, the other program's is newer than the key that asked for it.
(
  while [ ! -e "$tmp/stop" ]; do
    wl-copy 'other program'
    sleep 0.05
  done
) &
pids+=($!)
await box_shown || fail "no error box for the refused copy: $(clipboard | head -c 60; tail -5 "$tmp/app.log")"
touch "$tmp/stop"
wait "${pids[-1]}"
echo "ok: error box"
await clipboard_is 'other program' || fail "the other program's text is gone: $(clipboard | head -c 80)"
echo "ok: the other program's text stays"

key Return
# The failed command left the cursor where the copy ended, on the last record.
last_copied() { key ctrl+c && sleep 0.5 && [ "$(clipboard | cut -f 1)" = 3000000 ]; }
await last_copied || fail "the next copy: $(clipboard | head -c 60)"
echo "PASS"
