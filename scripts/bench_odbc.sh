#!/usr/bin/env bash
# The benchmark of an alias through ODBC, in one command:
#
#   scripts/bench_odbc.sh
#
# Builds the benchmark programs as scripts/bench.sh does (Release, build-bench/ or
# $BENCH_BUILD_DIR), starts a throw-away MariaDB server (tests/odbc/mariadb_server.sh) and
# PostgreSQL server (tests/postgresql/test_server.sh), both on Unix sockets in private
# directories, no TCP, registers their ODBC drivers in a driver manager setup of its own
# (ODBCSYSINI, ODBCINI; never the system's), loads the generated customer tables of 1,000
# and ROWS rows into each (the same rows as bench.sh's table files) and runs each figure
# per database, printing a summary: figure, median ours, median peer, ratio, target,
# pass/fail. Exits 1 when a figure misses its target or could not be measured.
#
# Environment: RUNS runs of each side (default 7, at least 5); ROWS rows of the large
# table (default 1000000); ONLY a space-separated subset of: copy open; SOURCES a
# space-separated subset of: mariadb postgresql.
#
# Figures, for each database (medians of alternating runs, warm cache):
#   copy      SpeedButton2Click from the first record of the large table, the whole click
#             with the real Qt clipboard (offscreen), against the database's own client
#             printing the same table on the same server:
#               mariadb --batch --raw -e 'select * from customer'
#               psql -X -A -t -c 'select * from customer'
#   exact     the copied text against the copy of the same rows from the SQLite table
#             file, byte for byte
#   memory    the copying process's peak RSS against the copied text's UTF-8 size
#   open      tableclip under Xvfb, from spawn to its window showing its first rows,
#             ROWS against 1,000 rows
set -euo pipefail

only_default="copy open"
. "$(dirname "$0")/bench_common.sh"
sources=${SOURCES:-mariadb postgresql}
# The servers' user (nobody, when run as root) must reach their directories: not under $work.
pgdir=$(mktemp -u /tmp/tableclip-bench-pg-XXXXXX)
mydir=$(mktemp -u /tmp/tableclip-bench-my-XXXXXX)
extra_cleanup() {
  "$root/tests/postgresql/test_server.sh" stop "$pgdir" >/dev/null 2>&1 || true
  "$root/tests/odbc/mariadb_server.sh" stop "$mydir" >/dev/null 2>&1 || true
}

configure_bench || exit 2
for target in bench_gen_customer bench_copy_to_end bench_open_timer tableclip; do
  build_bench_target "$target" || { log "$target did not build"; exit 2; }
done

# The drivers, registered for this run only.
driver_dir=/usr/lib/$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)/odbc
mkdir -p "$work/odbc"
printf '[MariaDB Bench]\nDriver = %s/libmaodbc.so\n\n[PostgreSQL Bench]\nDriver = %s/psqlodbcw.so\n' \
  "$driver_dir" "$driver_dir" >"$work/odbc/odbcinst.ini"
: >"$work/odbc/odbc.ini"
export ODBCSYSINI=$work/odbc ODBCINI=$work/odbc/odbc.ini

# The table file's rows as CSV, reals with 17 digits so both sides hold the same doubles.
csv_of() {
  sqlite3 -batch -csv -nullvalue NULL "$(table "$1")/customer.db" \
    "select CustNo, Company, Addr1, Addr2, City, Contact, Phone, Quantity,
       case when Price is null then null else printf('%!.17g', Price) end, LastInvoiceDate,
       Note, JapaneseName from customer order by CustNo"
}
ddl="CustNo integer PRIMARY KEY, Company varchar(40), Addr1 varchar(40), Addr2 varchar(30),
  City varchar(20), Contact varchar(30), Phone varchar(15), Quantity integer"

my_admin() { mariadb --no-defaults -S "$mydir/socket" -u root "$@"; }
my_load() {
  local db=bench_$1
  log "loading $1 rows into MariaDB's $db"
  csv_of "$1" >"$work/load.csv"
  chmod 644 "$work/load.csv"
  my_admin -e "CREATE DATABASE $db CHARACTER SET utf8mb4 COLLATE utf8mb4_bin"
  my_admin -D "$db" -e "CREATE TABLE customer ($ddl, Price double, LastInvoiceDate datetime,
    Note text, JapaneseName varchar(20))"
  my_admin --local-infile=1 -D "$db" -e "LOAD DATA LOCAL INFILE '$work/load.csv' INTO TABLE customer
    CHARACTER SET utf8mb4 FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '\"' ESCAPED BY ''
    LINES TERMINATED BY '\\n'"
  rm -f "$work/load.csv"
}
pg_admin() { psql -X -q -v ON_ERROR_STOP=1 -h "$pgdir" -p 5432 -U tableclip_admin "$@"; }
pg_load() {
  local db=bench_$1
  log "loading $1 rows into PostgreSQL's $db"
  pg_admin -d postgres -c "CREATE DATABASE $db"
  pg_admin -d "$db" -c "CREATE TABLE customer ($ddl, Price float8, LastInvoiceDate timestamp,
    Note text, JapaneseName varchar(20))"
  csv_of "$1" | pg_admin -d "$db" -c "\\copy customer from stdin csv null 'NULL'"
  # COPY may place a row on an earlier page with room; the table file's order is CustNo's.
  pg_admin -d "$db" -c "CLUSTER customer USING customer_pkey" -c "VACUUM ANALYZE customer"
}

# connection SOURCE DB: the alias's ODBC connection string for database DB.
connection() {
  case $1 in
    mariadb) echo "Driver={MariaDB Bench};SOCKET=$mydir/socket;DATABASE=$2;UID=root" ;;
    postgresql) echo "Driver={PostgreSQL Bench};Servername=$pgdir;Port=5432;Database=$2;Username=tableclip_admin" ;;
  esac
}
# odbc_config SOURCE DB: an XDG_CONFIG_HOME whose DBDEMOS names database DB through ODBC.
odbc_config() {
  local home=$work/config-$1-$2
  mkdir -p "$home/tableclip"
  printf '[DBDEMOS]\ndriver = odbc\nconnection = %s\n' "$(connection "$1" "$2")" \
    >"$home/tableclip/aliases.ini"
  echo "$home"
}
peer_once() {
  case $source in
    mariadb) my_admin -D "bench_$rows" --batch --raw -e 'select * from customer' >/dev/null ;;
    postgresql) psql -X -A -t -h "$pgdir" -p 5432 -U tableclip_admin -d "bench_$rows" \
      -c 'select * from customer' >/dev/null ;;
  esac
}
# The results added since $1 lines, named after the database.
label_results() {
  local tmp=$work/label
  awk -v from="$1" -v name="$2" 'NR > from { $0 = name ": " $0 } { print }' "$results" >"$tmp"
  cat "$tmp" >"$results"
}

for source in $sources; do
  case $source in
    mariadb)
      log "starting the MariaDB server"
      "$root/tests/odbc/mariadb_server.sh" start "$mydir" >&2
      my_load 1000
      [ "$rows" -eq 1000 ] || my_load "$rows"
      count=$(my_admin -D "bench_$rows" -N -B -e 'select count(*) from customer')
      ;;
    postgresql)
      log "starting the PostgreSQL server"
      "$root/tests/postgresql/test_server.sh" start "$pgdir" >&2
      pg_load 1000
      [ "$rows" -eq 1000 ] || pg_load "$rows"
      count=$(pg_admin -d "bench_$rows" -A -t -c 'select count(*) from customer')
      ;;
    *) log "unknown source $source"; exit 2 ;;
  esac
  before=$(wc -l <"$results")

  if wants copy; then
    log "$source: copy to the end: $rows rows, $runs runs each, alternating"
    config=$(odbc_config "$source" "bench_$rows")
    ours_once() {
      QT_QPA_PLATFORM=offscreen "$bin/bench_copy_to_end" --aliases "$config/tableclip/aliases.ini" \
        --expect "$count" "$@"
    }
    # Byte for byte against the copy of the same rows from the table file.
    file=$(alias_config "$(table "$rows")")
    ours_once --save "$work/server.txt" >/dev/null || true
    [ -f "$work/file.txt" ] ||
      QT_QPA_PLATFORM=offscreen "$bin/bench_copy_to_end" --aliases "$file/tableclip/aliases.ini" \
        --save "$work/file.txt" >/dev/null || true
    exact=$(exact_copy)
    result "copied text = table file's copy (bytes)" "$(stat -c %s "$work/server.txt" 2>/dev/null || echo 0)" \
      "$(stat -c %s "$work/file.txt")" "-" "identical" "$exact"
    rm -f "$work/server.txt"
    copy_rounds
    copy_results "<= 1.0x client (bar 1.5x)" 1.5 "$utf8" 1.5
  fi

  if wants open; then
    log "$source: open: $rows against 1000 rows under Xvfb, $runs runs each, alternating"
    open_figure "$(odbc_config "$source" "bench_$rows")" "$(odbc_config "$source" bench_1000)"
  fi
  label_results "$before" "$source"
done

summary
