# Sourced by the Wayland tests on weston, mutter and KWin: a compositor of one's own,
# nested in an Xvfb.
#
#   nested_weston_missing, nested_mutter_missing, nested_kwin_missing
#                                 print what is missing to run one, if anything
#   start_nested_weston DIR       starts Xvfb and, in it, weston (x11 backend, kiosk shell),
#   start_nested_mutter DIR       or mutter (nested, Wayland only, a session bus of its own),
#   start_nested_kwin DIR [ARGS]  or KWin (x11 backend, a session bus of its own, ARGS),
#       in DIR (opened to others for it: 711), exports WAYLAND_DISPLAY (the socket's
#       absolute path), a client XDG_RUNTIME_DIR of its own and COMPOSITOR_X_DISPLAY /
#       COMPOSITOR_X_WINDOW (where the compositor takes its input from), unsets DISPLAY,
#       and appends the processes it started to the array pids. Returns 1, saying why on
#       stderr, when the compositor does not come up.
#   compositor_key KEYS           types xdotool's key combination KEYS (ctrl+shift+c) into
#       the compositor's X window, which hands it to the client with the keyboard.
#
# weston's headless backend has no seat, and weston lacks the virtual keyboard of the
# wlroots compositors: the user's keys come through the X window of its x11 backend. The
# kiosk shell gives the keyboard back to the window below when a reader's (wl-paste's)
# window goes; the desktop shell leaves it with nobody. mutter's headless mode takes no
# input but through its remote desktop interface; nested, it takes the X window's, as KWin
# does (its virtual backend has no input, and it lacks the virtual keyboard too). As
# root, the compositor runs as the unprivileged user nobody, in a runtime directory of its
# own; the clients stay ours.

nested_missing() {
  local tool
  for tool in "$@" Xvfb xdotool xwininfo wl-copy wl-paste; do
    command -v "$tool" >/dev/null ||
      { echo "no $tool (Debian packages $1, xvfb, xdotool, x11-utils, wl-clipboard)"; return 0; }
  done
  ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
    { echo "no Qt Wayland platform plugin (Debian package qt6-wayland)"; return 0; }
  return 1
}
nested_weston_missing() { nested_missing weston; }
nested_mutter_missing() { nested_missing mutter dbus-daemon; }
nested_kwin_missing() {
  command -v kwin_wayland >/dev/null || { echo "no kwin_wayland (Debian package kwin-wayland)"; return 0; }
  nested_missing dbus-daemon
}

# start_nested DIR COMMAND...: the common part; the compositor's socket is
# DIR/run/wayland-1, its X window the only window on the X server's root.
start_nested() {
  local dir=$1 as_compositor=()
  shift
  chmod 711 "$dir"
  mkdir -m 700 "$dir/run" "$dir/home" "$dir/client-run"
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody: "$dir/run" "$dir/home"
    as_compositor=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  fi
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/x-display" 2>"$dir/xvfb.log" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$dir/x-display" ] && break; sleep 0.1; done
  [ -s "$dir/x-display" ] || { echo "Xvfb did not start: $(tail -3 "$dir/xvfb.log")" >&2; return 1; }
  COMPOSITOR_X_DISPLAY=":$(cat "$dir/x-display")"
  env -i PATH="$PATH" HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" DISPLAY="$COMPOSITOR_X_DISPLAY" \
    "${as_compositor[@]}" "$@" >"$dir/compositor.log" 2>&1 &
  pids+=($!)
  COMPOSITOR_X_WINDOW=""
  for _ in $(seq 300); do
    if [ -S "$dir/run/wayland-1" ]; then
      COMPOSITOR_X_WINDOW=$(DISPLAY=$COMPOSITOR_X_DISPLAY xwininfo -root -children 2>/dev/null |
        awk '$1 ~ /^0x/ && /\+0\+0/ { print $1; exit }') || true
      [ -n "$COMPOSITOR_X_WINDOW" ] && break
    fi
    sleep 0.1
  done
  [ -n "$COMPOSITOR_X_WINDOW" ] ||
    { echo "$1 did not start: $(tail -5 "$dir/compositor.log")" >&2; return 1; }
  # The X window has the X keyboard, and the pointer rests in its corner.
  DISPLAY=$COMPOSITOR_X_DISPLAY xdotool windowfocus "$COMPOSITOR_X_WINDOW" \
    mousemove --window "$COMPOSITOR_X_WINDOW" 5 5
  export WAYLAND_DISPLAY="$dir/run/wayland-1" XDG_RUNTIME_DIR="$dir/client-run" \
    COMPOSITOR_X_DISPLAY COMPOSITOR_X_WINDOW
  unset DISPLAY
}

start_nested_weston() {
  start_nested "$1" weston --backend=x11-backend.so --shell=kiosk-shell.so \
    --idle-time=0 --width=1024 --height=768 --socket=wayland-1
}
# mutter and KWin want a session bus; one of their own, started here so that it ends with
# the test (dbus-run-session, when ended, leaves its bus behind). start_nested_bus DIR
# prints the variable to hand the compositor.
start_nested_bus() {
  local dir=$1 as_compositor=()
  mkdir -m 700 "$dir/bus"
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody: "$dir/bus"
    as_compositor=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  fi
  chmod 711 "$dir"
  env -i PATH="$PATH" "${as_compositor[@]}" dbus-daemon --session --nofork \
    --address="unix:path=$dir/bus/socket" >/dev/null 2>&1 &
  pids+=($!)
  bus="DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/bus/socket"
}
start_nested_mutter() {
  local bus
  start_nested_bus "$1"
  start_nested "$1" env "$bus" mutter --nested --wayland --no-x11 --wayland-display=wayland-1
}
# KWin's binary carries a file capability, which a sandbox may refuse to run: a copy of
# it has none. start_nested_kwin DIR ARGS... hands KWin ARGS too (--xwayland, say).
start_nested_kwin() {
  local bus dir=$1
  shift
  start_nested_bus "$dir"
  cp "$(command -v kwin_wayland)" "$dir/kwin_wayland"
  chmod 755 "$dir/kwin_wayland"
  start_nested "$dir" env "$bus" "$dir/kwin_wayland" --socket wayland-1 --width 1024 --height 768 \
    "$@"
}

compositor_key() { DISPLAY=$COMPOSITOR_X_DISPLAY xdotool key "$1"; }
