#!/usr/bin/env bash
# The real executable through XWayland (Qt on xcb) on KWin, nested in an Xvfb. KWin passes
# the X clipboard on to Wayland programs, and theirs to X, only while an X11 window is
# active: once the window has closed, the keeper offers the text to Wayland programs
# itself. wl-paste reads it whole, xclip too, before and after an X11 window is activated,
# and a Wayland program's copy ends the keeper, leaving that program's text on the
# clipboard.
# Usage: kwin_xwayland_e2e.sh <tableclip executable>
set -euo pipefail
app=$1
. "$(dirname "$0")/script_basics.sh"
. "$(dirname "$0")/tables.sh"
. "$(dirname "$0")/../support/nested_compositor.sh"
skip() { echo "SKIP: $*" >&2; exit 77; }
if missing=$(nested_kwin_missing); then skip "$missing"; fi
command -v xclip >/dev/null || skip "no xclip (Debian package xclip)"
command -v Xwayland >/dev/null || skip "no Xwayland (Debian package xwayland)"
# KWin tells the programs it starts its X display.
start_nested_kwin "$tmp" --xwayland "sh -c 'echo \$DISPLAY >\$HOME/display'" \
  2>"$tmp/compositor-start.log" || skip "$(cat "$tmp/compositor-start.log")"
trap 'pids=($(printf "%s\n" "${pids[@]}" | tac)); cleanup' EXIT
. "$(dirname "$0")/wayland_client.sh"
await test -s "$tmp/home/display" || fail "KWin has no X display: $(tail -5 "$tmp/compositor.log")"
x_display=$(cat "$tmp/home/display")

# KWin's XWayland accepts the compositor's user alone.
as_x_client=(env)
if [ "$(id -u)" -eq 0 ]; then
  as_x_client=(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$tmp/home"
               XDG_RUNTIME_DIR="$tmp/run")
fi
app_for_nobody
x_clipboard() { "${as_x_client[@]}" DISPLAY="$x_display" timeout 30 xclip -o -selection clipboard 2>/dev/null; }
main_title='データをクリップボードへコピー'
window_shown() {
  "${as_x_client[@]}" DISPLAY="$x_display" xdotool search --name "^$main_title\$" >/dev/null 2>&1
}

two_customers "$tmp/data"
text="$row1$row2"
alias_to "$tmp/data"
chmod -R a+rX "$tmp/data" "$tmp/config"

# The session's variables as a desktop sets them: both displays, Qt told to use X11.
"${as_x_client[@]}" DISPLAY="$x_display" WAYLAND_DISPLAY="$WAYLAND_DISPLAY" QT_QPA_PLATFORM=xcb \
  XDG_CONFIG_HOME="$tmp/config" LC_ALL=C.UTF-8 "$app" >"$tmp/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
await window_shown || fail "main window did not open: $(cat "$tmp/app.log")"
# The window is KWin's active one once it takes the keys: a copy reaches Wayland then.
put_marker
for _ in $(seq 30); do
  compositor_key ctrl+shift+c
  sleep 0.5
  clipboard_other_than marker && break
done
expect_bytes "Ctrl+Shift+C through XWayland, read by a Wayland program" "$text"

kill -TERM "$app_pid"
await sh -c "! kill -0 $app_pid 2>/dev/null" || fail "the program did not end"
keeper=$(our_keeper) || fail "no keeper: $(cat "$tmp/app.log")"
pids+=($keeper)
# A reader that asks before the keeper's selection stands waits on the window's stale one,
# which KWin never answers (the keeper gives it up after 5 s): each try ends after 3 s, the
# tenth is the last.
ten_tries() {
  for _ in $(seq 10); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
kept() { timeout 3 wl-paste -n >"$tmp/out" 2>/dev/null && copied_is "$text"; }
x_kept() {
  "${as_x_client[@]}" DISPLAY="$x_display" timeout 3 xclip -o -selection clipboard >"$tmp/out" \
    2>/dev/null && copied_is "$text"
}
ten_tries kept || true
expect_bytes "after the window has closed, read by a Wayland program" "$text"
x_clipboard >"$tmp/out"
expect_bytes "after the window has closed, read by an X program" "$text"

# An X11 window activated: KWin passes the keeper's Wayland selection on to X, taking the
# X clipboard from the keeper, which stays for it.
"${as_x_client[@]}" DISPLAY="$x_display" xmessage -name other-window 'other window' 2>/dev/null &
pids+=($!)
other_active() {
  [ "$("${as_x_client[@]}" DISPLAY="$x_display" xdotool getactivewindow getwindowname 2>/dev/null)" = other-window ]
}
await other_active || fail "the other X11 window was never activated"
ten_tries x_kept || true
expect_bytes "with an X11 window active, read by an X program" "$text"
ten_tries kept || true
expect_bytes "with an X11 window active, read by a Wayland program" "$text"
kill -0 "$keeper" 2>/dev/null || fail "the keeper ended when an X11 window was activated"

wl-copy 'other program'
for _ in $(seq 50); do
  kill -0 "$keeper" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$keeper" 2>/dev/null && fail "the keeper stayed 5 s after a Wayland program copied"
echo "ok: the keeper ended when a Wayland program copied"
clipboard_is 'other program' || fail "the clipboard holds $(clipboard | head -c 80) after the other copy"
echo "ok: the other program's text is on the clipboard"
echo "PASS"
