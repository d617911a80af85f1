# Sourced by the Wayland scripts beside it: a temporary directory $tmp, the list $pids of
# processes ended on exit, fail, await, and a headless sway of its own
# (tests/support/headless_sway.sh) with DISPLAY unset, so that Qt runs as a native Wayland
# client. Exits with 77 (the tests' skip code), saying why, when a part is missing or the
# compositor cannot start. $app is the executable; the virtual pointer is built beside it.

tmp=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*" >&2; exit 77; }

# Runs "$@" every tenth of a second until it succeeds; returns 1 after 30 s.
await() {
  for _ in $(seq 300); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

. "$(dirname "${BASH_SOURCE[0]}")/../support/headless_sway.sh"
if missing=$(headless_sway_missing); then skip "$missing"; fi
start_headless_sway "$tmp" "$(dirname "$app")/virtual_pointer" 2>"$tmp/sway-start.log" ||
  skip "$(cat "$tmp/sway-start.log")"
