#!/usr/bin/env bash
# On weston (or mutter: $compositor), nested in an Xvfb: a copy to the end of a large table
# that ends while another program's window has the keyboard. Both tell only the client
# with the keyboard of a new selection. weston takes such a copy all the same: no word
# from it is no refusal, so the whole text is ours and no error box opens. mutter refuses
# it (the source is cancelled): the error box, never the note, the other program's text
# stays, and once the box is closed the next copy works.
# Usage: [compositor=mutter] nested_wayland_unfocused_copy_e2e.sh <tableclip executable>
set -euo pipefail
app=$1
protocol_log=1
. "$(dirname "$0")/nested_wayland_app.sh"
command -v weston-simple-shm >/dev/null || skip "no weston-simple-shm (Debian package weston)"

numbered_customers "$tmp/data" 1000000
numbered_customers_text "$tmp/data" >"$tmp/whole"
first_row=$'1001\t"Company 1"\t仙台\t"note 1"\r'
last_row=$'1001000\t"Company 1000000"\t仙台\t"note 1000000"\r'

start_app "$tmp/data" "$first_row"
# How often the protocol log says $1.
logged() { grep -c "$1" "$tmp/app.log" || true; }
c_pressed='wl_keyboard@[0-9]*\.key([0-9]*, [0-9]*, 46, 1)'
# One try: the copy key, then another program's window opens at once and takes the
# keyboard while the copy runs; it closes a second after the copy set its selection.
# Succeeds when that was the case under test: the keyboard had left our window when the
# copy set its selection (a copy may also end before the other window opened).
try_unfocused_copy() {
  put_marker
  local keys selections left=no
  keys=$(logged "$c_pressed")
  selections=$(logged 'set_selection')
  key ctrl+shift+c
  await sh -c "[ \$(grep -c '$c_pressed' '$tmp/app.log') -gt $keys ]" || fail "the key never came"
  weston-simple-shm >/dev/null 2>&1 &
  other=$!
  pids+=($other)
  await sh -c "[ \$(grep -c set_selection '$tmp/app.log') -gt $selections ]" ||
    fail "the copy never set a selection"
  # Whether our window had the keyboard when the latest selection was set.
  if awk '/wl_keyboard@[0-9]+\.(enter|leave)\(/ { focus = $0 ~ /\.enter\(/ }
     /set_selection/ { last = focus } END { exit last }' "$tmp/app.log"; then
    left=yes
  fi
  sleep 1
  kill "$other"
  wait "$other" 2>/dev/null || true
  [ $left = yes ]
}
# mutter's refusal can also come for a copy that set its selection just before the keyboard
# left (the compositor checks when it handles the request): the box then shows that this
# was the case under test, and a retry would only type into the box.
refused_anyway() { [ "$compositor" = mutter ] && box_shown; }
tried=0
until try_unfocused_copy || refused_anyway; do
  tried=$((tried + 1))
  # The case could not be brought about (the other window took the keyboard too late each
  # time, as on a loaded machine): nothing was shown either way.
  [ $tried -lt 5 ] || skip "in 5 tries the copy ended before the other window had the keyboard"
  echo "the copy ended before the other window took the keyboard; again"
  grep -E 'wl_keyboard@[0-9]+\.(enter|leave)\(|set_selection' "$tmp/app.log" | tail -n 4 | cut -c1-100
  key_until_copied ctrl+c "$first_row" || fail "no window after the copy: $(clipboard | head -c 80)"
done

if [ "$compositor" = weston ]; then
  box_shown && fail "the error box for a copy that was taken"
  clipboard >"$tmp/out"
  cmp -s "$tmp/out" "$tmp/whole" || fail "the copy made without the keyboard: $(head -c 80 "$tmp/out")"
  echo "ok: taken without the keyboard, no error box"
  key_until_copied ctrl+c "$first_row" || fail "no window after the copy: $(clipboard | head -c 80)"
else
  box_shown || fail "no error box for the refused copy: $(clipboard | head -c 80)"
  clipboard_is marker || fail "the other program's text is gone: $(clipboard | head -c 80)"
  echo "ok: the error box, the other program's text stays"
  key Return
  # The failed command left the cursor where the copy ended, on the last record.
  key_until_copied ctrl+c "$last_row" || fail "the next copy: $(clipboard | head -c 80)"
fi
echo "ok: the window copies again"
echo "PASS"
