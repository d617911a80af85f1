#!/usr/bin/env bash
# End-to-end test of the real executable as a desktop user drives it, under a window
# manager: the copy keys, the grid's context menu with its field-name copies, the
# window's minimum width, and a copy to the end stopped with Esc. The clipboard is read
# back with xclip, as another program would.
# Usage: desktop_e2e.sh <tableclip executable>
set -euo pipefail
app=$1
. "$(dirname "$0")/app.sh"

# The window manager enforces the window's size hints and hands out the focus.
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
# On a loaded machine openbox now and then fails to connect to a display that has just
# come up: it gets two more tries.
for _ in 1 2 3; do
  HOME="$tmp" openbox --sm-disable >>"$tmp/openbox.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do wm_running && break 2; sleep 0.1; done
done
wm_running || fail "openbox did not start: $(cat "$tmp/openbox.log")"

mkdir -p "$tmp/small" "$tmp/large"
sqlite3 "$tmp/small/customer.db" <<'SQL'
CREATE TABLE customer (CustNo INTEGER, "Company Name" VARCHAR(30), City VARCHAR(20));
INSERT INTO customer VALUES (1221, 'Kato Trading', 'Sendai');
INSERT INTO customer VALUES (1231, '山田　商店', 'Osaka,Kita');
INSERT INTO customer VALUES (1351, 'Blue', NULL);
SQL
# Long enough to copy that the progress shows (after a second) well before the end, on a
# fast machine too (about 2.5 s here; at half the rows the Esc came too late now and
# then): dates and numbers take the longest to write as text.
sqlite3 "$tmp/large/customer.db" <<'SQL'
CREATE TABLE customer (CustNo INTEGER, Company VARCHAR(30), Since DATETIME,
  LastOrder DATETIME, Due DATE, Credit REAL, Balance REAL, Rate REAL, Paid MONEY, Notes TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000000)
INSERT INTO customer SELECT i, 'Company ' || i, datetime(1700000000 + i * 61, 'unixepoch'),
  datetime(1600000000 + i * 37, 'unixepoch'), date(1500000000 + i * 3600, 'unixepoch'),
  i / 7.0, i * 1.25, 1.0 / i, i / 3.0, 'note ' || i FROM n;
SQL

# The program on the tables in $1, its main window active.
start_on() { start_app "$1"; xdotool windowactivate --sync "$main"; }

# A visible window of the program other than the main window and the notice (a tooltip):
# the context menu.
menu_open() {
  local w
  for w in $(xdotool search --onlyvisible --class tableclip 2>/dev/null); do
    [ "$w" != "$main" ] || continue
    xprop -id "$w" _NET_WM_WINDOW_TYPE | grep -q TOOLTIP || return 0
  done
  return 1
}
# Opens the context menu with "$@", then picks its entry $1 (1-based, the separator
# not counted) with the arrow keys.
menu_pick() {
  local entry=$1; shift
  "$@"
  await menu_open || fail "no context menu after: $*"
  for _ in $(seq "$entry"); do xdotool key Down; done
  xdotool key Return
}

row2='1231\t山田　商店\tOsaka,Kita\r\n'
row3='1351\tBlue\t\r\n'
names_tab='CustNo\t"Company Name"\tCity\r\n'
names_csv='CustNo,"Company Name",City\r\n'

start_on "$tmp/small"
xdotool mousemove --window "$main" 60 "$(row_y 2)" click 1

copy_and_read xdotool key ctrl+c
expect_bytes "Ctrl+C: the current record, tab-separated" "$row2"
copy_and_read xdotool key ctrl+shift+c
expect_bytes "Ctrl+Shift+C: from the current record to the end" "$row2$row3"
copy_and_read xdotool key ctrl+alt+c
expect_bytes "Ctrl+Alt+C: the current record, comma-separated" '1231,山田　商店,"Osaka,Kita"\r\n'

copy_and_read menu_pick 4 xdotool mousemove --window "$main" 60 "$(row_y 3)" click 3
expect_bytes "right click, the current record with field names" "$names_tab$row2"
copy_and_read menu_pick 5 xdotool key Menu
expect_bytes "Menu key, to the end with field names" "$names_tab$row2$row3"
copy_and_read menu_pick 6 xdotool key shift+F10
expect_bytes "Shift+F10, comma-separated with field names" "$names_csv"'1231,山田　商店,"Osaka,Kita"\r\n'

# Narrower than the buttons: the window manager keeps the minimum width, and the third
# button is still there to click.
width_of() { xwininfo -id "$main" | awk '/Width:/ {print $2}'; }
narrowed() { [ "$(width_of)" -lt 384 ]; }
xdotool windowsize "$main" 150 240
await narrowed || fail "the window did not get narrower at all"
width=$(width_of)
[ "$width" -ge 378 ] || fail "the window became $width pixels wide"
echo "ok: the window stays $width pixels wide"
copy_and_read xdotool mousemove --window "$main" "${csv_current[@]}" click 1
expect_bytes "the third button, in the narrowest window" '1231,山田　商店,"Osaka,Kita"\r\n'
stop_app

# A copy to the end stopped with Esc once its progress shows: the clipboard keeps what
# it held, and the window is back on its record. On one core the copy walks the records
# on the window's thread alone, which takes long enough for the progress to show however
# many cores the machine has.
launcher=(taskset -c 0)
start_on "$tmp/large"
launcher=()
put_marker
xdotool mousemove --window "$main" "${tab_all[@]}" click 1
dialog=$(window_named 'コピー中') || fail "no progress shown"
xdotool windowactivate --sync "$dialog" key Escape
await no_window_named 'コピー中' || fail "the progress stayed after Esc"
clipboard >"$tmp/out"
expect_bytes "the stopped copy left the clipboard alone" 'marker'
xdotool windowactivate --sync "$main"
copy_and_read xdotool key ctrl+c
cut -f 1-2 "$tmp/out" | head -n 1 >"$tmp/first"
mv "$tmp/first" "$tmp/out"
expect_bytes "the first record is still current" '1\t"Company 1"\n'
echo "PASS"
