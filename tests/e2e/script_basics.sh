# Sourced by display.sh and wayland.sh: a temporary directory $tmp, the list $pids of
# processes ended (and $tmp removed) on exit, fail, and await.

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
