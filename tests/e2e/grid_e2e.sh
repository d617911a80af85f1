#!/usr/bin/env bash
# End-to-end test of the grid in the real executable, on a display of its own, with
# real input events and the clipboard read back with xclip, on a million-row table: a
# title dragged elsewhere changes the order in which the copies write the fields, and a
# drag of the scroll bar's thumb to the bottom makes the last record current.
# Usage: grid_e2e.sh <tableclip executable>
set -euo pipefail
app=$1
. "$(dirname "$0")/app.sh"

mkdir -p "$tmp/data"
sqlite3 "$tmp/data/customer.db" <<'SQL'
CREATE TABLE customer (CustNo INTEGER, Company VARCHAR(30), City VARCHAR(20));
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000)
INSERT INTO customer SELECT i, 'Company ' || i, CASE WHEN i % 2 = 1 THEN 'Sendai' END FROM n;
SQL

# Clicks the first button and waits until the clipboard holds its copy, in $tmp/out.
copy_current() { click_and_read "${tab_current[@]}" "$main"; }

# Window coordinates at 12-pixel characters: the grid starts at y 32 below the button
# panel; its title row is 17 high (y 33-49), the titles CustNo, Company and City start
# at x 13, 59 and 136 (sized on the first rows); the first data row is at y 50-66. The
# vertical scroll bar is 14 wide at the right edge with 14-pixel arrows, so its thumb
# starts at y 47 when it is at the top.
title_y=41; row1_y=58; bar_x=376; thumb_y=52

start_app "$tmp/data"

# A first copy: the query is open, in the table's order.
copy_current
expect_bytes "the first record in the table's order" '1\t"Company 1"\tSendai\r\n'
# The City title dragged onto CustNo: the copy writes City, CustNo, Company. (The copy's
# notice lies below the first button, over the first titles, for a few seconds: the drag
# starts right of it, and the pointer stays the title row's until it is released.)
xdotool mousemove --window "$main" 158 "$title_y" mousedown 1 \
  mousemove --window "$main" 140 "$title_y" mousemove --window "$main" 80 "$title_y" \
  mousemove --window "$main" 20 "$title_y" mouseup 1
copy_current
expect_bytes "the moved column copied in its new place" 'Sendai\t1\t"Company 1"\r\n'

# The thumb spans the whole table once its count is known, which the window finds
# without delaying its opening: until then a drag reaches one page past the rows read,
# never the millionth, however often it is repeated. Each try starts from the top.
reached_end=no
for _ in $(seq 40); do
  xdotool mousemove --window "$main" 60 "$row1_y" click 1 key ctrl+Home
  xdotool mousemove --window "$main" "$bar_x" "$thumb_y" mousedown 1 \
    mousemove --window "$main" "$bar_x" $((thumb_y + 40)) \
    mousemove --window "$main" "$bar_x" 400 mouseup 1
  copy_current
  if copied_is '\t1000000\t"Company 1000000"\r\n'; then reached_end=yes; break; fi
  sleep 0.25
done
[ $reached_end = yes ] || { od -c "$tmp/out" | head; fail "a drag to the bottom did not reach the last record"; }
echo "ok: a drag of the thumb to the bottom made the last record current"
echo "PASS"
