#!/usr/bin/env bash
# Another program takes the clipboard while a copy to the end of a large table runs: the
# X server then refuses the copy its ownership. The user gets the error box, the other
# program's text stays on the clipboard, and the next copy works.
# Usage: refused_clipboard_e2e.sh <tableclip executable>
set -euo pipefail
app=$1
. "$(dirname "$0")/app.sh"

# Long enough to copy that the other program comes in the middle of it.
numbered_customers "$tmp/data" 1000000

# $(...) drops only the final LF.
first_row=$'1001\t"Company 1"\t仙台\t"note 1"\r'
last_row=$'1001000\t"Company 1000000"\t仙台\t"note 1000000"\r'

start_app "$tmp/data"
# The first copy shows that the table is open before the long one starts.
click "${tab_current[@]}" "$main"
await clipboard_is "$first_row" || fail "first copy: $(clipboard | od -c | head -5; cat $tmp/app.log)"

# The other program takes the clipboard again and again while the copy runs (each xclip
# serves until the next one takes over), so whenever the copy asks for the clipboard,
# its timestamp is older than the other program's last take, and the server refuses.
# Started before the click: a copy on many threads may end before a program started
# after the click has taken anything.
(
  while [ ! -e "$tmp/stop" ]; do
    printf 'other program' | xclip -i -selection clipboard 2>/dev/null
  done
) &
pids+=($!)
await clipboard_is 'other program' || fail "the other program took nothing: $(clipboard | head -c 60)"
click "${tab_all[@]}" "$main"
box=$(window_named Tableclip) || fail "no error box for the refused clipboard: $(clipboard | head -c 60; cat $tmp/app.log)"
touch "$tmp/stop"
wait "${pids[-1]}"
echo "ok: error box"
clipboard_is 'other program' || fail "the other program's text is gone: $(clipboard | head -c 80)"
echo "ok: the other program's text stays"

xdotool windowfocus --sync "$box" key Return
await no_window_named Tableclip || fail "box stayed"
# The failed command left the cursor where the copy ended, on the last record.
click "${tab_current[@]}" "$main"
await clipboard_is "$last_row" || fail "the next copy: $(clipboard | head -c 60; cat $tmp/app.log)"
echo "PASS"
