#!/usr/bin/env bash
# The benchmark of an alias on a PostgreSQL server, in one command:
#
#   scripts/bench_postgresql.sh
#
# Builds the benchmark programs as scripts/bench.sh does (Release, build-bench/ or
# $BENCH_BUILD_DIR), starts a throw-away server (tests/postgresql/test_server.sh: a Unix
# socket in a private directory, no TCP), loads the generated customer tables of 1,000
# and ROWS rows into it (the same rows as bench.sh's table files), runs each figure and
# prints a summary: figure, median ours, median peer, ratio, target, pass/fail. Exits 1
# when a figure misses its target or could not be measured.
#
# Environment: RUNS runs of each side (default 7, at least 5); ROWS rows of the large
# table (default 1000000); ONLY a space-separated subset of: copy open.
#
# Figures (medians of alternating runs, warm cache):
#   copy      SpeedButton2Click from the first record of the large table, the whole click
#             with the real Qt clipboard (offscreen), against psql on the same server:
#             psql -X -A -t -F $'\t' -c 'select * from customer'
#   exact     the copied text against the copy of the same rows from the SQLite table
#             file, byte for byte
#   memory    the copying process's peak RSS against the copied text's UTF-8 size, as
#             for the table file
#   open      tableclip under Xvfb, from spawn to its window showing its first rows,
#             ROWS against 1,000 rows
set -euo pipefail

only_default="copy open"
. "$(dirname "$0")/bench_common.sh"
# The server's user (nobody, when run as root) must reach its directory: not under $work.
pgdir=$(mktemp -u /tmp/tableclip-bench-pg-XXXXXX)
extra_cleanup() { "$root/tests/postgresql/test_server.sh" stop "$pgdir" >/dev/null 2>&1 || true; }

configure_bench || exit 2
for target in bench_gen_customer bench_copy_to_end bench_open_timer tableclip; do
  build_bench_target "$target" || { log "$target did not build"; exit 2; }
done

log "starting the server"
"$root/tests/postgresql/test_server.sh" start "$pgdir" >&2
psql_admin() { psql -X -q -v ON_ERROR_STOP=1 -h "$pgdir" -p 5432 -U tableclip_admin "$@"; }
# load ROWS: database bench_ROWS with the rows of the table file, in the server's types
# for the file's declared ones.
load() {
  local db=bench_$1 dir
  dir=$(table "$1")
  log "loading $1 rows into $db"
  psql_admin -d postgres -c "CREATE DATABASE $db"
  psql_admin -d "$db" -c "CREATE TABLE customer (CustNo integer PRIMARY KEY,
    Company varchar(40), Addr1 varchar(40), Addr2 varchar(30), City varchar(20),
    Contact varchar(30), Phone varchar(15), Quantity integer, Price float8,
    LastInvoiceDate timestamp, Note text, JapaneseName varchar(20))"
  # Reals as the file holds them (17 digits), so both sides hold the same doubles.
  sqlite3 -batch -csv "$dir/customer.db" \
    "select CustNo, Company, Addr1, Addr2, City, Contact, Phone, Quantity,
       case when Price is null then null else printf('%!.17g', Price) end, LastInvoiceDate,
       Note, JapaneseName from customer order by CustNo" |
    psql_admin -d "$db" -c "\\copy customer from stdin csv"
  # COPY may place a row on an earlier page with room; the table file's order is CustNo's.
  psql_admin -d "$db" -c "CLUSTER customer USING customer_pkey" -c "VACUUM ANALYZE customer"
}
load 1000
[ "$rows" -eq 1000 ] || load "$rows"
count=$(psql_admin -d "bench_$rows" -A -t -c 'select count(*) from customer')

# server_config DB: an XDG_CONFIG_HOME whose DBDEMOS names database DB on the server.
server_config() {
  local home=$work/config-$1
  mkdir -p "$home/tableclip"
  printf '[DBDEMOS]\ndriver = postgresql\nconnection = host=%s port=5432 dbname=%s user=tableclip_admin\n' \
    "$pgdir" "$1" >"$home/tableclip/aliases.ini"
  echo "$home"
}

if wants copy; then
  log "copy to the end: $rows rows, $runs runs each, alternating"
  config=$(server_config "bench_$rows")
  ours_once() {
    QT_QPA_PLATFORM=offscreen "$bin/bench_copy_to_end" --aliases "$config/tableclip/aliases.ini" \
      --expect "$count" "$@"
  }
  peer_once() {
    psql -X -A -t -F $'\t' -h "$pgdir" -p 5432 -U tableclip_admin -d "bench_$rows" \
      -c 'select * from customer' >/dev/null
  }
  # Byte for byte against the copy of the same rows from the table file.
  file=$(alias_config "$(table "$rows")")
  ours_once --save "$work/server.txt" >/dev/null || true
  QT_QPA_PLATFORM=offscreen "$bin/bench_copy_to_end" --aliases "$file/tableclip/aliases.ini" \
    --save "$work/file.txt" >"$work/file-line" || true
  exact=$(exact_copy)
  result "copied text = table file's copy (bytes)" "$(stat -c %s "$work/server.txt")" \
    "$(stat -c %s "$work/file.txt")" "-" "identical" "$exact"
  copy_rounds
  copy_results "<= 1.0x psql (bar 1.5x)" 1.5 "$utf8"
  file_hwm=$(awk '{ print $1 / 1024 }' <<<"$(field hwm_kib "$(cat "$work/file-line")")" | xargs printf '%.1f')
  r=$(ratio "$hwm_mib" "$file_hwm")
  result "peak RSS of copy vs the table file's (MiB)" "$hwm_mib" "$file_hwm" "$r" "~1.0 (<= 1.25x)" "$(at_most "$r" 1.25)"
fi

if wants open; then
  log "open: $rows against 1000 rows under Xvfb, $runs runs each, alternating"
  open_figure "$(server_config "bench_$rows")" "$(server_config bench_1000)"
fi

summary
