#!/usr/bin/env bash
# On weston, nested in an Xvfb: a copy to the end of a large table that ends while another
# program's window has the keyboard. weston tells only the client with the keyboard of a
# new selection, so no word from it is no refusal: the copy is taken, whole, with the note,
# never the error box, and the window goes on copying once it has the keyboard back.
# Usage: weston_unfocused_copy_e2e.sh <tableclip executable>
set -euo pipefail
app=$1
compositor=weston
. "$(dirname "$0")/nested_wayland_app.sh"
command -v weston-simple-shm >/dev/null || skip "no weston-simple-shm (Debian package weston)"

numbered_customers "$tmp/data" 1000000
numbered_customers_text "$tmp/data" >"$tmp/whole"
first_row=$'1001\t"Company 1"\t仙台\t"note 1"\r'

start_app "$tmp/data" "$first_row"
put_marker
key ctrl+shift+c
# Another program's window opens at once and takes the keyboard (the kiosk shell gives
# every new window the keyboard); it closes once the copy is over: when the program has
# spent no processor time for half a second.
weston-simple-shm >/dev/null 2>&1 &
other=$!
pids+=($other)
before=""
for _ in $(seq 60); do
  sleep 0.5
  now=$(awk '{ print $14 + $15 }' "/proc/$app_pid/stat")
  [ "$now" = "$before" ] && break
  before=$now
done
kill "$other"
wait "$other" 2>/dev/null || true
clipboard >"$tmp/out"
cmp -s "$tmp/out" "$tmp/whole" ||
  fail "the copy made without the keyboard: $(head -c 80 "$tmp/out"; cat "$tmp/app.log")"
echo "ok: taken without the keyboard"
# No error box holds the window: Ctrl+C reaches it again. (weston keeps a copy of every
# selection it was offered, refused or not, so the text alone would not tell; a refused
# copy's box leaves the window deaf to the keys.)
key_until_copied ctrl+c "$first_row" || fail "no window after the copy: $(clipboard | head -c 80)"
echo "ok: the window copies again"
echo "PASS"
