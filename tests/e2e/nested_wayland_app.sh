# Sourced by the end-to-end scripts that drive the executable $app as a native Wayland
# client on a compositor of their own nested in an Xvfb (tests/support/nested_compositor.sh):
# weston, or mutter when $compositor says so. Keys reach the program through the
# compositor's X window; the clipboard is read back with wl-paste, as another program
# would. There is no window list to ask: a window is known by what its keys copy, and
# the error box by the window titled with its caption that the program asks for, as its
# protocol log shows (start_app with $protocol_log set). Exits with 77 (the
# tests' skip code), saying why, when a part is missing or the compositor cannot start.
. "$(dirname "${BASH_SOURCE[0]}")/script_basics.sh"
. "$(dirname "${BASH_SOURCE[0]}")/tables.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../support/nested_compositor.sh"
skip() { echo "SKIP: $*" >&2; exit 77; }
compositor=${compositor:-weston}
if missing=$(nested_${compositor}_missing); then skip "$missing"; fi
start_nested_$compositor "$tmp" 2>"$tmp/compositor-start.log" ||
  skip "$(cat "$tmp/compositor-start.log")"
# Ended in the reverse order of their start: a compositor whose X server went first may
# spin rather than end, and keep the program (and the test) waiting.
trap 'pids=($(printf "%s\n" "${pids[@]}" | tac)); cleanup' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/wayland_client.sh"

key() { compositor_key "$1"; }
# Puts a marker on the clipboard, types the key combination $1 and waits until the
# clipboard holds something else; the bytes read back land in $tmp/out.
# The marker's writer had the keyboard for a moment, and mutter may give it back late:
# a key that reached nobody is typed again after 3 s, ten times at most. With the protocol
# log, the clipboard is read only once the copy has set its selection (30 s at most): a
# reader takes the keyboard for a moment, and mutter refuses a selection set meanwhile.
copy_and_read() {
  put_marker
  local selections
  for _ in $(seq 10); do
    selections=$(selections_set)
    key "$1"
    if [ -n "${protocol_log:-}" ]; then
      for _ in $(seq 300); do
        [ "$(selections_set)" -le "$selections" ] || break
        sleep 0.1
      done
    fi
    for _ in $(seq 30); do
      clipboard_other_than marker && return 0
      sleep 0.1
    done
  done
  fail "clipboard unchanged after $1 ($(cat "$tmp/app.log"))"
}
# How many selections the program has set, by its protocol log.
selections_set() { grep -c 'set_selection' "$tmp/app.log" || true; }
# Types $1 every half second until the clipboard holds the text $2; fails after 30 s.
key_until_copied() {
  for _ in $(seq 60); do
    key "$1"
    sleep 0.5
    clipboard_is "$2" && return 0
  done
  return 1
}

# Starts the program (through the command in the array launcher) on the table files in $1
# and waits until its window has the keyboard: until Ctrl+C copies $2, the current
# record's line (without its line break); $app_pid is its process.
launcher=()
start_app() {
  alias_to "$1"
  put_marker
  XDG_CONFIG_HOME="$tmp/config" WAYLAND_DEBUG=${protocol_log:+client} "${launcher[@]}" \
    "$app" >"$tmp/app.log" 2>&1 &
  app_pid=$!
  pids+=($app_pid)
  key_until_copied ctrl+c "$2" || fail "the window never copied: $(cat "$tmp/app.log")"
}
# Ends the window as closing it does (termination_signals.h).
close_main() { kill -TERM "$app_pid"; }
app_running() { kill -0 "$app_pid" 2>/dev/null; }
app_ended() { ! app_running; }
# Succeeds once the program has opened the error box (caption "Tableclip"); needs
# $protocol_log.
box_shown() { grep -q 'xdg_toplevel@[0-9]*\.set_title("Tableclip")' "$tmp/app.log"; }
