#!/usr/bin/env bash
# On a headless sway, another program copies while a copy to the end of a large table
# runs: the compositor then refuses our selection as older than the other program's. The
# user gets the error box, never the note, the other program's text stays on the
# clipboard, and the next copy works.
# Usage: wayland_refused_e2e.sh <tableclip executable>
set -euo pipefail
app=$1
. "$(dirname "$0")/wayland_app.sh"

# Long enough to copy that the other program comes in the middle of it.
numbered_customers "$tmp/data" 1000000
first_row=$'1001\t"Company 1"\t仙台\t"note 1"\r'
last_row=$'1001000\t"Company 1000000"\t仙台\t"note 1000000"\r'

start_app "$tmp/data"
key "${ctrl_c[@]}"
await clipboard_is "$first_row" || fail "first copy: $(clipboard | od -c | head -5; cat "$tmp/app.log")"

key "${ctrl_shift_c[@]}"
# The other program copies again and again while the copy runs, so whenever the copy
# sets the selection, the other program's is newer than the key that asked for it. Each
# time the keyboard then leaves our window and comes back, as when the user goes to the
# other program to copy there: the keyboard's return is newer than the other program's
# copy, but not the key that started ours.
# The keyboard goes away and back for the copy's first 0.8 s only, before its progress
# dialog may open (after a second). Under the sanitizers, whose copy is slow, not at all:
# there Qt's Wayland client was seen to fail a window made while the workspaces change
# ("xdg_surface must have a role"), and the other program's copies alone are newer than
# the key.
(
  moving_until=$(($(date +%s%N) + 800000000))
  [ -z "${ASAN_OPTIONS:-}" ] || moving_until=0
  while [ ! -e "$tmp/stop" ]; do
    wl-copy 'other program'
    if [ "$(date +%s%N)" -lt $moving_until ]; then
      swaymsg 'workspace 2' >/dev/null
      swaymsg 'workspace 1' >/dev/null
    fi
    sleep 0.05
  done
) &
pids+=($!)
await window_shown Tableclip || fail "no error box for the refused copy: $(clipboard | head -c 60; cat "$tmp/app.log")"
touch "$tmp/stop"
wait "${pids[-1]}"
echo "ok: error box"
# The box may have opened on the other workspace, for a moment the current one.
swaymsg '[title="^Tableclip$"] focus' >/dev/null
await clipboard_is 'other program' || fail "the other program's text is gone: $(clipboard | head -c 80)"
echo "ok: the other program's text stays"
no_window_shown "$main_title" && fail "the main window went"

key -k Return
await no_window_shown Tableclip || fail "box stayed"
swaymsg "[title=\"^$main_title\$\"] focus" >/dev/null
# The failed command left the cursor where the copy ended, on the last record.
key "${ctrl_c[@]}"
await clipboard_is "$last_row" || fail "the next copy: $(clipboard | head -c 60; cat "$tmp/app.log")"
echo "PASS"
