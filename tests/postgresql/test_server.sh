#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests: a fresh cluster in DIR, listening on a
# Unix socket in DIR only (no TCP), loaded with the SQL files given.
#
#   test_server.sh start DIR [SQL...]   initdb, start, load each SQL file as the admin
#   test_server.sh stop DIR             stop the server and remove DIR
#
# The cluster's superuser is tableclip_admin. The server refuses to run as root, so as
# root the cluster belongs to the unprivileged user nobody. Fails, saying what is missing,
# when the server's programs are not installed.
set -euo pipefail
action=$1 dir=$2
shift 2

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ] || [ ! -x "$bindir/pg_ctl" ]; then
  echo "FAIL: no PostgreSQL server programs (initdb, pg_ctl) under /usr/lib/postgresql/*/bin;" \
       "install the Debian package postgresql (scripts/test.sh does)" >&2
  exit 1
fi

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}

stop() {
  if [ -f "$dir/data/postmaster.pid" ]; then
    # A test that died while it held the postmaster stopped (SIGSTOP) would leave it deaf
    # to the stop below.
    kill -CONT "$(head -n1 "$dir/data/postmaster.pid")" 2>/dev/null || true
    as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}

case $action in
  start)
    stop
    mkdir -p "$dir"
    chmod 700 "$dir"
    [ "$(id -u)" -eq 0 ] && chown nobody: "$dir"
    as_owner "$bindir/initdb" -D "$dir/data" -U tableclip_admin --auth=trust \
      --encoding=UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
      { cat "$dir/initdb.log" >&2; exit 1; }
    # The role clerk signs in with a password; everyone else is trusted on the socket.
    printf 'local all clerk scram-sha-256\nlocal all all trust\n' >"$dir/data/pg_hba.conf"
    as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c port=5432 -c fsync=off" \
      start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
    for sql in "$@"; do
      as_owner "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -p 5432 -U tableclip_admin \
        -d postgres <"$sql" >/dev/null || { echo "FAIL: loading $sql" >&2; exit 1; }
    done
    echo "PostgreSQL test server $("$bindir/postgres" --version) on socket $dir"
    ;;
  stop)
    stop
    ;;
  *)
    echo "usage: $0 start|stop DIR [SQL...]" >&2
    exit 2
    ;;
esac
