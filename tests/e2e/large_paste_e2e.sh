#!/usr/bin/env bash
# Another program pastes a copy far larger than one X request: as each of the text's
# UTF-8 targets, by two readers at once, by a reader that stops halfway while others
# paste, and by one that finishes only after another program has taken the clipboard.
# Each gets the whole text, byte for byte.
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
grep -i 'error\|warning' "$tmp/app.log" && fail "the program complained: $(cat "$tmp/app.log")"
echo "PASS"
