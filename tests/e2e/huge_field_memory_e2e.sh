#!/usr/bin/env bash
# A copy to the end of a table whose second row holds a 200 MB field, in a process whose
# address space is limited (prlimit --as) to its size once the table is open plus less
# than the copy of that row needs: on a SQLite table file and on the tests' PostgreSQL
# server (socket directory $TABLECLIP_PG_DIR), each copied by the walk (the program on one
# core) and in pieces (on every core). The table opens under the limit (the grid reads
# only the head of the field), and the copy stops with the error box (its text, the copy's
# own naming row 2, is checked in tests/copy_commands); the clipboard keeps what it held,
# the program goes on, and the current row is still the first. Without a limit, the whole
# text is copied.
# Usage: huge_field_memory_e2e.sh <tableclip executable>
set -euo pipefail
app=$1
[ -n "${TABLECLIP_PG_DIR:-}" ] || { echo "FAIL: TABLECLIP_PG_DIR is not set (run through ctest)" >&2; exit 1; }
. "$(dirname "$0")/app.sh"

huge_bytes=200000000
# Rows 4 to $last_row are small, so that the server's table has pages for several pieces.
last_row=20003
first_row=$'1\tsmall\r'

admin() {
  psql -X -q -A -t -v ON_ERROR_STOP=1 -h "$TABLECLIP_PG_DIR" -p 5432 -U tableclip_admin \
    -d tableclip_test -c "$1"
}
trap 'cleanup; admin "SET lock_timeout = '"'5s'"'; DROP SCHEMA IF EXISTS huge_e2e CASCADE" >/dev/null 2>&1 || true' EXIT

# The same rows in both: 1 small, 2 the huge field (digits, never quoted), 3 small, and
# the small rows "i TAB n".
mkdir -p "$tmp/data"
sqlite3 "$tmp/data/customer.db" "CREATE TABLE customer (CustNo INTEGER PRIMARY KEY, Notes TEXT);
  INSERT INTO customer VALUES (1, 'small'), (2, hex(zeroblob($huge_bytes / 2))), (3, 'end');
  WITH RECURSIVE n(i) AS (SELECT 4 UNION ALL SELECT i + 1 FROM n WHERE i < $last_row)
  INSERT INTO customer SELECT i, 'n' FROM n"
admin "DROP SCHEMA IF EXISTS huge_e2e CASCADE; CREATE SCHEMA huge_e2e;
  CREATE TABLE huge_e2e.customer (CustNo integer PRIMARY KEY, Notes text);
  ALTER TABLE huge_e2e.customer ALTER Notes SET STORAGE EXTERNAL;
  INSERT INTO huge_e2e.customer VALUES (1, 'small'), (2, repeat('0', $huge_bytes)), (3, 'end');
  INSERT INTO huge_e2e.customer SELECT i, 'n' FROM generate_series(4, $last_row) i;
  GRANT USAGE ON SCHEMA huge_e2e TO reader; GRANT SELECT ON huge_e2e.customer TO reader" >/dev/null
# The whole text's size: the first three lines, then "i TAB n CR LF" for each small row.
whole_bytes=$((huge_bytes + 20 + $(seq 4 "$last_row" | awk '{ n += length($0) + 4 } END { print n }')))

sqlite_alias() { alias_to "$tmp/data"; }
server_alias() {
  cat >"$tmp/config/tableclip/aliases.ini" <<INI
[DBDEMOS]
driver = postgresql
connection = host=$TABLECLIP_PG_DIR port=5432 dbname=tableclip_test user=reader application_name=huge_e2e options='-c search_path=huge_e2e'
INI
}

# Starts the program under an address-space limit of $1 KiB (none when empty), through
# $launcher, and copies the current row.
start_under() {
  XDG_CONFIG_HOME="$tmp/config" "${launcher[@]}" ${1:+prlimit --as=$(($1 * 1024))} "$app" >"$tmp/app.log" 2>&1 &
  pids+=($!)
  main=$(window_named 'データをクリップボードへコピー') || fail "main window did not open: $(cat "$tmp/app.log")"
  # The marker first: the last program's whole text may still be on the clipboard.
  put_marker
  click "${tab_current[@]}" "$main"
  await clipboard_is "$first_row" || fail "first copy: $(cat "$tmp/app.log")"
}

for engine in sqlite server; do
  for way in walk pieces; do
    "${engine}_alias"
    # The walk: the program on one core, which copies on one thread.
    if [ "$way" = walk ]; then launcher=(taskset -c 0); else launcher=(); fi
    name="$engine, $way"
    # Without a limit: the whole text; the program's address space once it holds the open
    # table.
    start_under ""
    base_kib=$(awk '/^VmSize:/ { print $2 }' "/proc/${pids[-1]}/status")
    click_and_read "${tab_all[@]}" "$main"
    [ "$(wc -c <"$tmp/out")" -eq "$whole_bytes" ] ||
      fail "$name: the whole copy has $(wc -c <"$tmp/out") bytes, not $whole_bytes"
    echo "ok: $name: the whole text without a limit"
    stop_app

    # The open table and 500 MiB more: the open's own read of the row fits, the row's copy
    # (the engine's buffers, the line, the text and the clipboard's copy) does not.
    start_under $((base_kib + 500 * 1024))
    put_marker
    click "${tab_all[@]}" "$main"
    box=$(window_named Tableclip) || fail "$name: no error box: $(cat "$tmp/app.log")"
    clipboard_is marker || fail "$name: the clipboard changed: $(clipboard | head -c 80)"
    echo "ok: $name: the error box, the clipboard kept"
    xdotool windowfocus --sync "$box" key Return
    await no_window_named Tableclip || fail "$name: box stayed"
    kill -0 "${pids[-1]}" || fail "$name: the program ended: $(cat "$tmp/app.log")"
    # The view was put back: the current row is still the first.
    click_and_read "${tab_current[@]}" "$main"
    expect_bytes "$name: the program goes on, on the first row" '1\tsmall\r\n'
    stop_app
  done
done
echo "PASS"
