#!/usr/bin/env bash
# On a nested compositor ($compositor: KWin, which compares no serials of selections),
# another program copies while a copy to the end of a large table runs: the copy started
# before the other program's, so it is refused. The user gets the error box, never the
# note, the other program's text stays on the clipboard, and the next copy works.
# Usage: compositor=kwin nested_wayland_refused_e2e.sh <tableclip executable>
set -euo pipefail
app=$1
protocol_log=1
. "$(dirname "$0")/nested_wayland_app.sh"

# Long enough to copy that the other program comes in the middle of it.
numbered_customers "$tmp/data" 1000000
first_row=$'1001\t"Company 1"\t仙台\t"note 1"\r'
last_row=$'1001000\t"Company 1000000"\t仙台\t"note 1000000"\r'

start_app "$tmp/data" "$first_row"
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
key_until_copied ctrl+c "$last_row" || fail "the next copy: $(clipboard | head -c 60)"
echo "PASS"
