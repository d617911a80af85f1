#!/usr/bin/env bash
# A throw-away MariaDB server for the tests: a fresh data directory in DIR, listening on a
# Unix socket in DIR only (no TCP), loaded with the SQL files given.
#
#   mariadb_server.sh start DIR [SQL...]   install, start, load each SQL file as root
#   mariadb_server.sh stop DIR             stop the server and remove DIR
#
# The server's root signs in over the socket with no password (the tests make their own
# users in the SQL). As root the server runs as the unprivileged user nobody. Without the
# server's programs it says so and starts nothing: the tests on MariaDB skip.
set -euo pipefail
action=$1 dir=$2
shift 2

server=$(command -v mariadbd || ls /usr/sbin/mariadbd 2>/dev/null || true)
if [ -z "$server" ] || ! command -v mariadb-install-db >/dev/null || ! command -v mariadb >/dev/null; then
  # The tests on MariaDB find no socket and skip, saying so.
  [ "$action" = stop ] && { rm -rf "$dir"; exit 0; }
  echo "no MariaDB server programs (mariadbd, mariadb-install-db, mariadb): the ODBC tests" \
       "on MariaDB are skipped; install the Debian packages mariadb-server and mariadb-client" \
       "(scripts/test.sh does)"
  exit 0
fi

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}

stop() {
  if [ -f "$dir/server.pid" ]; then
    local pid
    pid=$(cat "$dir/server.pid")
    # A test that died while it held the server stopped (SIGSTOP) would leave it deaf.
    kill -CONT "$pid" 2>/dev/null || true
    # runuser stops itself while its child is stopped, and a SIGCONT to the child does not
    # wake it: woken, it reaps the server and ends.
    local parent
    parent=$(ps -o ppid= -p "$pid" 2>/dev/null | tr -d ' ' || true)
    if [ -n "$parent" ] && [ "$(ps -o comm= -p "$parent" 2>/dev/null || true)" = runuser ]; then
      kill -CONT "$parent" 2>/dev/null || true
    fi
    # Nothing of a throw-away server needs keeping: no shutdown to wait for.
    kill -KILL "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -rf "$dir"
}

case $action in
  start)
    stop
    mkdir -p "$dir"
    chmod 755 "$dir"
    [ "$(id -u)" -eq 0 ] && chown nobody: "$dir"
    as_owner mariadb-install-db --no-defaults --datadir="$dir/data" \
      --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 ||
      { cat "$dir/install.log" >&2; exit 1; }
    as_owner "$server" --no-defaults --datadir="$dir/data" --socket="$dir/socket" \
      --pid-file="$dir/server.pid" --skip-networking --log-error="$dir/server.log" \
      --innodb-buffer-pool-size=32M --innodb-log-file-size=16M --innodb-flush-log-at-trx-commit=0 \
      --skip-log-bin --character-set-server=utf8mb4 --collation-server=utf8mb4_bin \
      >/dev/null 2>&1 &
    for _ in $(seq 1 600); do
      [ -S "$dir/socket" ] && mariadb --no-defaults -S "$dir/socket" -u root -e 'SELECT 1' \
        >/dev/null 2>&1 && break
      sleep 0.1
    done
    mariadb --no-defaults -S "$dir/socket" -u root -e 'SELECT 1' >/dev/null 2>&1 ||
      { echo "FAIL: the MariaDB server did not start" >&2; cat "$dir/server.log" >&2; exit 1; }
    for sql in "$@"; do
      mariadb --no-defaults -S "$dir/socket" -u root <"$sql" >/dev/null ||
        { echo "FAIL: loading $sql" >&2; exit 1; }
    done
    echo "MariaDB test server $("$server" --version) on socket $dir/socket"
    ;;
  stop)
    stop
    ;;
  *)
    echo "usage: $0 start|stop DIR [SQL...]" >&2
    exit 2
    ;;
esac
