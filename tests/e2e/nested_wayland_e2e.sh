#!/usr/bin/env bash
# The real executable as a native Wayland client on weston (or mutter: $compositor), nested
# in an Xvfb: the three copy keys, the text kept after the window has closed, and the
# process gone, at the latest, as soon as another program copies.
# Usage: [compositor=mutter] nested_wayland_e2e.sh <tableclip executable>
set -euo pipefail
app=$1
. "$(dirname "$0")/nested_wayland_app.sh"

two_customers "$tmp/data"

start_app "$tmp/data" $'1221\t"Kato Trading"\tSendai\r'
copy_and_read ctrl+c
expect_bytes "Ctrl+C, the current record" "$row1"
copy_and_read ctrl+shift+c
expect_bytes "Ctrl+Shift+C, to the end" "$row1$row2"
copy_and_read ctrl+alt+c
expect_bytes "Ctrl+Alt+C, the current record as CSV" '1221,"Kato Trading",Sendai\r\n'
copy_and_read ctrl+shift+c
for type in text/plain 'text/plain;charset=utf-8'; do
  clipboard "$type" >"$tmp/out"
  expect_bytes "Ctrl+Shift+C as $type" "$row1$row2"
done

close_main
sleep 0.5
clipboard >"$tmp/out"
expect_bytes "the text after the window has closed" "$row1$row2"
# weston itself reads every new selection at once and serves it when the source goes; it
# cancels ours once our last window has gone, so the program may have ended already.
app_running && echo "the program stays for its text" || echo "the compositor took over the text"
wl-copy 'other program'
await app_ended || fail "the program stayed after another program copied"
clipboard_is 'other program' || fail "the other program's text is not on the clipboard"
echo "ok: the program ended when another program copied"
grep -i 'error\|warning' "$tmp/app.log" && fail "the program complained: $(cat "$tmp/app.log")"
echo "PASS"
