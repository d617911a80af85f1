#!/usr/bin/env bash
# Writes a PNG of the real window on the sample data (the built-in DBDEMOS), with the
# frame and caption a window manager (openbox) gives it, taken on a display of its own:
# how docs/screenshot.png is made. Needs openbox and imagemagick.
# Usage: screenshot.sh <tableclip executable> <output.png>
set -euo pipefail
app=$1
out=$2
. "$(dirname "$0")/display.sh" 800x600x24
export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8

HOME="$tmp" openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
await wm_running || fail "openbox did not start"

mkdir -p "$tmp/config"  # no alias file: DBDEMOS is the sample installed with the executable
XDG_CONFIG_HOME="$tmp/config" "$app" >/dev/null 2>&1 &
pids+=($!)
id=$(window_named 'データをクリップボードへコピー') || fail "the window did not open"
# Select the third record, as a user would, so that the highlight shows.
xdotool mousemove --window "$id" 60 97 click 1
sleep 1  # nothing tells when the repaint is on screen; this is a picture, not a test
import -frame -window "$id" -strip -colors 64 "png8:$out"
