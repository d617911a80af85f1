#!/usr/bin/env bash
# End-to-end test of the real executable: on a display of its own, click each copy
# button with real input events and read the clipboard back with xclip, as another
# program would; then start it on a missing database and look for the error box.
# Usage: tableclip_e2e.sh <tableclip executable>
set -euo pipefail
app=$1
. "$(dirname "$0")/display.sh" 1024x768x24
export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 LANG=C.UTF-8

# The table: a space, quotation marks, a comma, empty values, Japanese with U+3000 and a
# memo holding CR LF.
mkdir -p "$tmp/data" "$tmp/config/tableclip"
sqlite3 "$tmp/data/customer.db" <<'SQL'
CREATE TABLE customer (CustNo INTEGER, Company VARCHAR(30), City VARCHAR(20), Notes TEXT);
INSERT INTO customer VALUES (1221, 'Kato Trading', 'Sendai', NULL);
INSERT INTO customer VALUES (1231, '山田　商店', 'Osaka,Kita', 'say "hi"');
INSERT INTO customer VALUES (1351, 'Blue', NULL, 'a' || char(13, 10) || 'b');
SQL

alias_to() { printf '[DBDEMOS]\npath = %s\n' "$1" >"$tmp/config/tableclip/aliases.ini"; }

# What another program reads from the clipboard (as target $1, if given); a reader that
# gets no answer gives up after 30 s.
clipboard() { timeout 30 xclip -o -selection clipboard ${1:+-t "$1"} 2>/dev/null; }
clipboard_is() { [ "$(clipboard)" = "$1" ]; }
# Succeeds when the clipboard could be read, into $tmp/out, and does not hold $1.
clipboard_other_than() { clipboard >"$tmp/out" && [ "$(cat "$tmp/out")" != "$1" ]; }
no_window_named() { ! xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }

# Puts a marker on the clipboard, clicks at ($1, $2) of window $3 and waits until the
# clipboard holds something else; the bytes read back land in $tmp/out.
click_and_read() {
  printf 'marker' | xclip -i -selection clipboard
  # The clipboard is xclip's only some time after it has returned.
  await clipboard_is marker || fail "the marker never reached the clipboard"
  xdotool mousemove --window "$3" "$1" "$2" click 1
  await clipboard_other_than marker || fail "clipboard unchanged after clicking at $1,$2"
}

# No wait is needed after it: tableclip handles the X server's events in order, so a
# later click sees what this one did.
click() { xdotool mousemove --window "$3" "$1" "$2" click 1; }

expect_bytes() {
  printf "$2" >"$tmp/expected"
  cmp -s "$tmp/out" "$tmp/expected" || {
    echo "--- expected ($1)"; od -c "$tmp/expected"; echo "--- got"; od -c "$tmp/out"
    fail "$1"
  }
  echo "ok: $1"
}

# Button centres in window coordinates (the buttons' places are the window's design).
tab_current=(68 15); tab_all=(189 15); csv_current=(310 15)

# Makes record $1 of window $2 current with the keys, as a user would: Ctrl+Home, then
# Down. The grid keeps the keyboard focus (the buttons take none), and tableclip handles
# the X server's events in order, so a later click sees the move.
pick_record() {
  xdotool windowfocus --sync "$2" key ctrl+Home
  for ((i = 1; i < $1; i++)); do xdotool key Down; done
}

alias_to "$tmp/data"
XDG_CONFIG_HOME="$tmp/config" "$app" >"$tmp/app.log" 2>&1 &
pids+=($!)
main=$(window_named "データをクリップボードへコピー") || fail "main window did not open: $(cat "$tmp/app.log")"
[ "$(xdotool getwindowname "$main")" = 'データをクリップボードへコピー' ] || fail "caption"

row1='1221\t"Kato Trading"\tSendai\t\r\n'
row2='1231\t山田　商店\tOsaka,Kita\t"say ""hi"""\r\n'
row3='1351\tBlue\t\t"a\r\nb"\r\n'

click_and_read "${tab_current[@]}" "$main"
expect_bytes "tab, current record 1" "$row1"
# Only now is it sure that the query was opened, after the window appeared.
if xdotool search --onlyvisible --name '^Tableclip$' >/dev/null 2>&1; then
  fail "error box on good data"
fi
clipboard TARGETS >"$tmp/targets" || fail "no TARGETS"
grep -q -x UTF8_STRING "$tmp/targets" || fail "no UTF8_STRING among $(cat "$tmp/targets")"
if grep -v -x -E 'TARGETS|MULTIPLE|TIMESTAMP|SAVE_TARGETS|text/plain|text/plain;charset=utf-8|UTF8_STRING|STRING|TEXT|COMPOUND_TEXT' "$tmp/targets"; then
  fail "the clipboard offers more than plain text"
fi
click_and_read "${csv_current[@]}" "$main"
expect_bytes "csv, current record 1" '1221,"Kato Trading",Sendai,\r\n'
click_and_read "${tab_all[@]}" "$main"
expect_bytes "tab, all from record 1" "$row1$row2$row3"

pick_record 2 "$main"
click_and_read "${tab_current[@]}" "$main"
expect_bytes "tab, current record 2" "$row2"
click_and_read "${csv_current[@]}" "$main"
expect_bytes "csv, current record 2" '1231,山田　商店,"Osaka,Kita","say ""hi"""\r\n'
click_and_read "${tab_all[@]}" "$main"
expect_bytes "tab, all from record 2" "$row2$row3"
# The copy to the end put the grid back on record 2.
click_and_read "${tab_current[@]}" "$main"
expect_bytes "tab, record 2 again" "$row2"

pick_record 3 "$main"
click_and_read "${csv_current[@]}" "$main"
expect_bytes "csv, current record 3" '1351,Blue,,"a\r\nb"\r\n'

kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true; unset 'pids[-1]'

# A missing database: one error box captioned after the executable, the window opens.
alias_to "$tmp/missing"
XDG_CONFIG_HOME="$tmp/config" "$app" >"$tmp/app.log" 2>&1 &
pids+=($!)
box=$(window_named 'Tableclip') || fail "no error box for the missing database"
main=$(window_named "データをクリップボードへコピー") || fail "main window did not open: $(cat "$tmp/app.log")"
[ "$(xdotool search --onlyvisible --name '^Tableclip$' | wc -l)" -eq 1 ] || fail "more than one box"
# xdotool matches names regardless of case: compare the caption exactly.
[ "$(xdotool getwindowname "$box")" = Tableclip ] || fail "box caption $(xdotool getwindowname "$box")"
echo "ok: one error box captioned Tableclip, and the main window"
xdotool windowfocus --sync "$box" key Return
await no_window_named Tableclip || fail "box stayed"
click_and_read "${tab_current[@]}" "$main"
expect_bytes "tab, closed data set" '\r\n'
# The copy to the end fails on the closed data set: a box again, the clipboard kept.
click "${tab_all[@]}" "$main"
window_named 'Tableclip' >/dev/null || fail "no error box for the copy to the end"
clipboard >"$tmp/out"
expect_bytes "clipboard kept after the failed copy" '\r\n'
echo "PASS"
