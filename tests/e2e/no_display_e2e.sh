#!/usr/bin/env bash
# The real executable without a display server to open: one line on stderr naming
# DISPLAY and WAYLAND_DISPLAY, exit code 1, no abort. A platform that needs no server
# (offscreen) still starts.
# Usage: no_display_e2e.sh <tableclip executable>
set -uo pipefail
app=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
ulimit -c 0
# No display on :65000 (the test displays are numbered from 0 up) and no compositor.
export XDG_RUNTIME_DIR=$tmp XDG_CONFIG_HOME=$tmp/config LC_ALL=C.UTF-8
unset QT_QPA_PLATFORM

# name | environment (env arguments: -u options first) | extra program arguments
cases=(
  "nothing set|-u DISPLAY -u WAYLAND_DISPLAY|"
  "no X server behind DISPLAY|-u WAYLAND_DISPLAY DISPLAY=:65000|"
  "no compositor behind WAYLAND_DISPLAY|-u DISPLAY WAYLAND_DISPLAY=wayland-9|"
  "both dead|DISPLAY=:65000 WAYLAND_DISPLAY=wayland-9|"
  "X11 named|-u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb|"
  "X11 named on the command line|-u DISPLAY -u WAYLAND_DISPLAY|-platform xcb"
  "dead -display|-u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb|-display :65000"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name environment arguments <<<"$c"
  # shellcheck disable=SC2086  # word splitting wanted
  env $environment "$app" $arguments >"$tmp/out" 2>"$tmp/err"
  code=$?
  [ "$code" -eq 1 ] || fail "$name: exit code $code: $(cat "$tmp/err")"
  [ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "$name: stderr is not one line: $(cat "$tmp/err")"
  grep -q 'DISPLAY' "$tmp/err" && grep -q 'WAYLAND_DISPLAY' "$tmp/err" ||
    fail "$name: the line names neither variable: $(cat "$tmp/err")"
  [ ! -s "$tmp/out" ] || fail "$name: wrote to stdout"
  echo "ok: $name: $(cat "$tmp/err")"
done

# Offscreen needs no server: the program runs until it is ended.
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$app" >"$tmp/out" 2>"$tmp/err" &
pid=$!
sleep 1
kill -0 "$pid" 2>/dev/null || fail "offscreen: ended at once: $(cat "$tmp/err")"
kill "$pid"
wait "$pid" 2>/dev/null
echo "ok: offscreen starts"
echo "PASS"
