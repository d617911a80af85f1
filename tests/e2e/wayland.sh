# Sourced by the Wayland scripts beside it: a temporary directory $tmp, the list $pids of
# processes ended on exit, fail, await, and a headless sway of its own
# (tests/support/headless_sway.sh) with DISPLAY unset, so that Qt runs as a native Wayland
# client. Exits with 77 (the tests' skip code), saying why, when a part is missing or the
# compositor cannot start. $app is the executable; the virtual pointer is built beside it.

. "$(dirname "${BASH_SOURCE[0]}")/script_basics.sh"
skip() { echo "SKIP: $*" >&2; exit 77; }

. "$(dirname "${BASH_SOURCE[0]}")/../support/headless_sway.sh"
if missing=$(headless_sway_missing); then skip "$missing"; fi
start_headless_sway "$tmp" "$(dirname "$app")/virtual_pointer" 2>"$tmp/sway-start.log" ||
  skip "$(cat "$tmp/sway-start.log")"
