#!/usr/bin/env bash
# Writes a PNG of the real window on the sample data (the built-in DBDEMOS), taken on a
# display of its own: how docs/screenshot.png is made.
# Usage: screenshot.sh <tableclip executable> <output.png>
set -euo pipefail
app=$1
out=$2
tmp=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$tmp/display")" QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8
mkdir -p "$tmp/config"  # no alias file: DBDEMOS is the sample beside the executable
XDG_CONFIG_HOME="$tmp/config" "$app" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do
  id=$(xdotool search --onlyvisible --name '^データをクリップボードへコピー$' 2>/dev/null | head -n 1) &&
    [ -n "$id" ] && break
  sleep 0.1
done
# Select the third record, as a user would, so that the highlight shows.
xdotool mousemove --window "$id" 60 97 click 1
sleep 1
import -window "$id" -strip -colors 64 "png8:$out"
