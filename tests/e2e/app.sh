# Sourced by the end-to-end scripts that drive the executable $app on a display of its
# own (display.sh, 1024x768): starting it on an alias file in $tmp/config, clicks with
# real input events, and the clipboard read back with xclip, as another program would.
. "$(dirname "${BASH_SOURCE[0]}")/display.sh" 1024x768x24
export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 LANG=C.UTF-8
mkdir -p "$tmp/config/tableclip"
. "$(dirname "${BASH_SOURCE[0]}")/tables.sh"

# Button centres in window coordinates (the buttons' places are the window's design).
tab_current=(68 15); tab_all=(189 15); csv_current=(310 15)
# The middle of grid row $1 (1-based, below the title row), in window coordinates.
row_y() { echo $((34 + 18 * $1 + 9)); }

# Starts the program (on the alias file as it stands, or first pointed at $1) and waits
# for its main window, $main.
# What the program is started through (taskset -c 0: on one core), nothing unless set.
launcher=()
start_app() {
  [ $# -eq 0 ] || alias_to "$1"
  XDG_CONFIG_HOME="$tmp/config" "${launcher[@]}" "$app" >"$tmp/app.log" 2>&1 &
  pids+=($!)
  main=$(window_named 'データをクリップボードへコピー') || fail "main window did not open: $(cat "$tmp/app.log")"
}
# Ends the program started last.
stop_app() { kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true; unset 'pids[-1]'; }

# What another program reads from the clipboard (as target $1, if given); a reader that
# gets no answer gives up after 30 s.
clipboard() { timeout 30 xclip -o -selection clipboard ${1:+-t "$1"} 2>/dev/null; }
clipboard_is() { [ "$(clipboard)" = "$1" ]; }
# Succeeds when the clipboard could be read, into $tmp/out, and does not hold $1.
clipboard_other_than() { clipboard >"$tmp/out" && [ "$(cat "$tmp/out")" != "$1" ]; }
no_window_named() { ! xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }

put_marker() {
  printf 'marker' | xclip -i -selection clipboard
  # The clipboard is xclip's only some time after it has returned.
  await clipboard_is marker || fail "the marker never reached the clipboard"
}
# Puts a marker on the clipboard, runs "$@" and waits until the clipboard holds
# something else; the bytes read back land in $tmp/out.
copy_and_read() {
  put_marker
  "$@"
  await clipboard_other_than marker || fail "clipboard unchanged after: $*"
}
# Clicks at ($1, $2) of window $3. No wait is needed after it: tableclip handles the X
# server's events in order, so a later click sees what this one did.
click() { xdotool mousemove --window "$3" "$1" "$2" click 1; }
# A click at ($1, $2) of window $3 that copies, read back into $tmp/out.
click_and_read() { copy_and_read click "$@"; }
