# Sourced by display.sh and wayland.sh: a temporary directory $tmp, the list $pids of
# processes ended (and $tmp removed) on exit, fail, await, and the checks of the bytes
# read back into $tmp/out.

tmp=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs "$@" every tenth of a second until it succeeds; returns 1 after 30 s.
await() {
  for _ in $(seq 300); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# Succeeds when $tmp/out holds the bytes of the printf format $1.
copied_is() { printf "$1" >"$tmp/expected"; cmp -s "$tmp/out" "$tmp/expected"; }
# Fails the test, named $1, unless $tmp/out holds the bytes of the printf format $2.
expect_bytes() {
  copied_is "$2" || {
    echo "--- expected ($1)"; od -c "$tmp/expected"; echo "--- got"; od -c "$tmp/out" | head -20
    fail "$1"
  }
  echo "ok: $1"
}
