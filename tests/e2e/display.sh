# Sourced by the scripts beside it: a temporary directory $tmp, the list $pids of
# processes ended on exit, fail and the waits below, and a private Xvfb display exported
# as $DISPLAY. The server picks a free display number itself (-displayfd), so scripts
# running at the same time never share one.
# Usage: . display.sh WIDTHxHEIGHTxDEPTH

. "$(dirname "${BASH_SOURCE[0]}")/script_basics.sh"

# Prints the id of a visible window whose name is exactly $1, once there is one;
# returns 1 after 30 s. (xdotool matches names regardless of case.)
window_named() {
  local id
  for _ in $(seq 300); do
    if id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) && [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
pids+=($!)
await test -s "$tmp/display" || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
export DISPLAY=":$(cat "$tmp/display")"
unset WAYLAND_DISPLAY XDG_SESSION_TYPE
