#!/usr/bin/env bash
# Another program pastes a copy far larger than one X request: as each of the text's
# UTF-8 targets, as STRING and TEXT (Latin-1, as Qt makes them), by two readers at once, by
# a reader that stops halfway while others paste, by one that finishes only after another
# program has taken the clipboard, and by one that names the program's own window as the
# requestor. Each gets the whole text, byte for byte; the window still takes keys after.
# Usage: large_paste_e2e.sh <tableclip executable>
set -euo pipefail
app=$1
. "$(dirname "$0")/app.sh"
x11="$(dirname "$0")/../support/x11.py"

# About 11 MB of text: many chunks.
numbered_customers "$tmp/data" 250000
sqlite3 -batch -newline '' "$tmp/data/customer.db" \
  "SELECT CustNo || char(9) || '\"' || Company || '\"' || char(9) || City || char(9) ||
          '\"' || Notes || '\"' || char(13, 10) FROM customer ORDER BY rowid" >"$tmp/expected"
[ "$(stat -c %s "$tmp/expected")" -gt 10000000 ] || fail "the expected text is not large"

# Fails unless file $2 holds the whole copied text; $1 names the paste.
expect_whole() {
  cmp -s "$2" "$tmp/expected" || fail "$1: $(stat -c %s "$2") bytes, $(cmp "$2" "$tmp/expected" 2>&1 | head -1)"
  echo "ok: $1"
}

start_app "$tmp/data"
click_and_read "${tab_all[@]}" "$main"
expect_whole "UTF8_STRING" "$tmp/out"
for target in text/plain 'text/plain;charset=utf-8'; do
  clipboard "$target" >"$tmp/out"
  expect_whole "$target" "$tmp/out"
done
# Latin-1: a character outside it is '?' (one per UTF-16 unit).
python3 -c '
import sys
text = open(sys.argv[1], encoding="utf-8", newline="").read()
out = "".join(c if ord(c) < 256 else "?" * (1 + (ord(c) > 0xFFFF)) for c in text)
open(sys.argv[2], "wb").write(out.encode("latin-1"))' "$tmp/expected" "$tmp/latin1"
for target in STRING TEXT; do
  clipboard "$target" >"$tmp/out"
  cmp -s "$tmp/out" "$tmp/latin1" || fail "$target: $(cmp "$tmp/out" "$tmp/latin1" 2>&1 | head -1)"
  echo "ok: $target"
done


clipboard >"$tmp/a" &
clipboard >"$tmp/b"
wait $!
expect_whole "the first of two at once" "$tmp/a"
expect_whole "the second of two at once" "$tmp/b"

# A reader that stops after its first chunk holds up nobody else.
coproc SLOW { python3 "$x11" paste UTF8_STRING "$tmp/slow"; }
read -r -t 30 said <&"${SLOW[0]}" && [ "$said" = paused ] || fail "the slow reader got no chunk"
clipboard >"$tmp/out"
expect_whole "beside a stopped reader" "$tmp/out"

# Another program takes the clipboard; the stopped reader still gets what it started.
printf 'other program' | xclip -i -selection clipboard
await clipboard_is 'other program' || fail "the other program did not get the clipboard"
echo go >&"${SLOW[1]}"
wait "$SLOW_PID" || fail "the stopped reader failed"
expect_whole "finished after the clipboard was taken" "$tmp/slow"

# And the program serves its next copy as before.
click_and_read "${tab_all[@]}" "$main"
expect_whole "the next copy" "$tmp/out"
# The program's own window as the requestor: the server must add to what Qt selects on it,
# never replace it, and take nothing of Qt's away at the end.
events_before=$(xwininfo -id "$main" -events | grep -A1 'Someone wants')
python3 "$x11" paste UTF8_STRING "$tmp/own" "$main" </dev/null || fail "the paste into the window failed"
expect_whole "into the program's own window" "$tmp/own"
[ "$(xwininfo -id "$main" -events | grep -A1 'Someone wants')" = "$events_before" ] ||
  fail "the window's events changed: $(xwininfo -id "$main" -events)"
copy_and_read xdotool mousemove --window "$main" 60 "$(row_y 1)" click 1 key ctrl+c
head -n 1 "$tmp/expected" | cmp -s - "$tmp/out" || fail "Ctrl+C after the paste: $(head -c 200 "$tmp/out")"
echo "ok: keys after a paste into the window"
grep -i 'error\|warning' "$tmp/app.log" && fail "the program complained: $(cat "$tmp/app.log")"
echo "PASS"
