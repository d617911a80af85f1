#!/usr/bin/env bash
# End-to-end test of the real executable: on a display of its own, click each copy
# button with real input events and read the clipboard back with xclip, as another
# program would; then start it on a missing database and look for the error box.
# Usage: tableclip_e2e.sh <tableclip executable>
set -euo pipefail
app=$1
. "$(dirname "$0")/app.sh"

# The table: a space, quotation marks, a comma, empty values, Japanese with U+3000 and a
# memo holding CR LF.
mkdir -p "$tmp/data"
sqlite3 "$tmp/data/customer.db" <<'SQL'
CREATE TABLE customer (CustNo INTEGER, Company VARCHAR(30), City VARCHAR(20), Notes TEXT);
INSERT INTO customer VALUES (1221, 'Kato Trading', 'Sendai', NULL);
INSERT INTO customer VALUES (1231, '山田　商店', 'Osaka,Kita', 'say "hi"');
INSERT INTO customer VALUES (1351, 'Blue', NULL, 'a' || char(13, 10) || 'b');
SQL

# Makes record $1 of window $2 current with the keys, as a user would: Ctrl+Home, then
# Down. The grid keeps the keyboard focus (the buttons take none), and tableclip handles
# the X server's events in order, so a later click sees the move.
pick_record() {
  xdotool windowfocus --sync "$2" key ctrl+Home
  for ((i = 1; i < $1; i++)); do xdotool key Down; done
}

start_app "$tmp/data"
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

stop_app

# A missing database: one error box captioned after the executable, the window opens.
start_app "$tmp/missing"
box=$(window_named 'Tableclip') || fail "no error box for the missing database"
[ "$(xdotool search --onlyvisible --name '^Tableclip$' | wc -l)" -eq 1 ] || fail "more than one box"
# xdotool matches names regardless of case: compare the caption exactly.
[ "$(xdotool getwindowname "$box")" = Tableclip ] || fail "box caption $(xdotool getwindowname "$box")"
echo "ok: one error box captioned Tableclip, and the main window"
xdotool windowfocus --sync "$box" key Return
await no_window_named Tableclip || fail "box stayed"
# Every copy fails on the closed data set: a box again each time, the clipboard kept.
put_marker
for button in tab_current tab_all csv_current; do
  declare -n at=$button
  click "${at[@]}" "$main"
  box=$(window_named 'Tableclip') || fail "no error box for $button on the closed data set"
  clipboard >"$tmp/out"
  expect_bytes "clipboard kept after $button failed" 'marker'
  xdotool windowfocus --sync "$box" key Return
  await no_window_named Tableclip || fail "box stayed"
done
echo "PASS"
