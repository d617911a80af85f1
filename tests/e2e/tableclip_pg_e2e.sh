#!/usr/bin/env bash
# End-to-end test of the real executable on an alias that names a PostgreSQL server (the
# tests' throw-away server, socket directory $TABLECLIP_PG_DIR): the copies read back with
# xclip as another program would; a change by another session shows at the next click;
# the server ending the session fails that copy with an error box, keeps the clipboard,
# and the next click connects again; a server process that stops answering shows a
# progress whose Esc ends the wait the same way.
# Usage: tableclip_pg_e2e.sh <tableclip executable>
set -euo pipefail
app=$1
[ -n "${TABLECLIP_PG_DIR:-}" ] || { echo "FAIL: TABLECLIP_PG_DIR is not set (run through ctest)" >&2; exit 1; }
. "$(dirname "$0")/app.sh"

admin() {
  psql -X -q -A -t -v ON_ERROR_STOP=1 -h "$TABLECLIP_PG_DIR" -p 5432 -U tableclip_admin \
    -d tableclip_test -c "$1"
}
# The table of the test server's customer.db, in a schema of this test's own.
admin "DROP SCHEMA IF EXISTS e2e CASCADE; CREATE SCHEMA e2e;
  CREATE TABLE e2e.customer AS SELECT * FROM public.customer ORDER BY custno;
  GRANT USAGE ON SCHEMA e2e TO reader; GRANT SELECT ON e2e.customer TO reader" >/dev/null
# The program is gone before the schema is: a lock it held would make the drop wait.
stopped=
trap '[ -z "$stopped" ] || kill -CONT "$stopped"; cleanup; admin "SET lock_timeout = '"'5s'"'; DROP SCHEMA IF EXISTS e2e CASCADE" >/dev/null 2>&1 || true' EXIT

cat >"$tmp/config/tableclip/aliases.ini" <<INI
[DBDEMOS]
driver = postgresql
connection = host=$TABLECLIP_PG_DIR port=5432 dbname=tableclip_test user=reader application_name=tableclip_e2e options='-c search_path=e2e'
INI

start_app

# The same bytes as from the SQLite table file of the same rows (tableclip_e2e.sh).
row1='1221\t"Kato Trading"\tSendai\t\r\n'
row2='1231\t山田　商店\tOsaka,Kita\t"say ""hi"""\r\n'
row3='1351\tBlue\t\t"a\r\nb"\r\n'
click_and_read "${tab_current[@]}" "$main"
expect_bytes "tab, current record 1" "$row1"
if xdotool search --onlyvisible --name '^Tableclip$' >/dev/null 2>&1; then
  fail "error box on good data: $(cat "$tmp/app.log")"
fi
click_and_read "${tab_all[@]}" "$main"
expect_bytes "tab, all from record 1" "$row1$row2$row3"
click 60 "$(row_y 2)" "$main"
click_and_read "${csv_current[@]}" "$main"
expect_bytes "csv, current record 2" '1231,山田　商店,"Osaka,Kita","say ""hi"""\r\n'

# Between clicks the program holds no transaction: another session's change commits
# at once (a lock wait would fail it) and shows at the next click.
admin "BEGIN; SET LOCAL lock_timeout = '2s'; LOCK TABLE e2e.customer IN ACCESS EXCLUSIVE MODE;
  UPDATE e2e.customer SET city = 'Nara' WHERE custno = 1231; COMMIT" >/dev/null ||
  fail "a writer waited on the program"
# The server now returns the updated row last; record 2 is the next one.
changed='1351\tBlue\t\t"a\r\nb"\r\n1231\t山田　商店\tNara\t"say ""hi"""\r\n'
click_and_read "${tab_all[@]}" "$main"
expect_bytes "the change, at the next click" "$changed"

# The server ends the session: that copy fails with an error box and the clipboard keeps
# what it held; the next click connects again.
admin "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity
  WHERE application_name = 'tableclip_e2e'" >/dev/null
put_marker
click "${tab_all[@]}" "$main"
box=$(window_named 'Tableclip') || fail "no error box for the lost connection"
clipboard >"$tmp/out"
expect_bytes "clipboard kept after the lost connection" 'marker'
xdotool windowfocus --sync "$box" key Return
await no_window_named Tableclip || fail "box stayed"
click_and_read "${tab_all[@]}" "$main"
expect_bytes "tab, all from record 2 after reconnecting" "$changed"
# The session's server process stops (SIGSTOP) while the program is idle: the next copy
# shows that it waits for the server, and Esc gives the wait up as the lost session did.
stopped=$(admin "SELECT pid FROM pg_stat_activity WHERE application_name = 'tableclip_e2e' ORDER BY backend_start LIMIT 1")
[ -n "$stopped" ] || fail "no session of the program on the server"
kill -STOP "$stopped"
put_marker
clicked=$(date +%s%N)
click "${tab_all[@]}" "$main"
waiting=$(window_named 'サーバー') || fail "no progress while the server does not answer"
echo "ok: the progress shows after $(( ($(date +%s%N) - clicked) / 1000000 )) ms"
xdotool windowfocus --sync "$waiting" key Escape
box=$(window_named 'Tableclip') || fail "no error box after the wait was given up"
clipboard >"$tmp/out"
expect_bytes "clipboard kept after the wait was given up" 'marker'
xdotool windowfocus --sync "$box" key Return
await no_window_named Tableclip || fail "box stayed"
kill -CONT "$stopped"
stopped=
click_and_read "${tab_all[@]}" "$main"
expect_bytes "tab, all from record 2 after the wait was given up" "$changed"
echo "PASS"
