# Sourced by the Wayland end-to-end scripts that drive the executable $app as a native
# Wayland client on a headless sway of its own (wayland.sh): keys typed with wtype,
# clicks made by the compositor's own cursor, windows found in the compositor's tree, and
# the clipboard read back with wl-paste, as another program would.
. "$(dirname "${BASH_SOURCE[0]}")/wayland.sh"
. "$(dirname "${BASH_SOURCE[0]}")/tables.sh"
. "$(dirname "${BASH_SOURCE[0]}")/wayland_client.sh"

main_title='データをクリップボードへコピー'
# Button centres in window coordinates (the buttons' places are the window's design).
tab_current=(68 15); tab_all=(189 15); csv_current=(310 15)
# The middle of grid row $1 (1-based, below the title row), in window coordinates.
row_y() { echo $((34 + 18 * $1 + 9)); }

# Prints "X Y" of the top left corner of the content of the window titled exactly $1, in
# the compositor's coordinates; fails while there is none.
window_origin() {
  swaymsg -t get_tree | python3 "$(dirname "${BASH_SOURCE[0]}")/../support/sway_window_origin.py" "$1"
}
window_shown() { window_origin "$1" >/dev/null; }
no_window_shown() { ! window_origin "$1" >/dev/null; }

# Starts the program (on the alias file as it stands, or first pointed at $1) and waits
# for its main window; $app_pid is its process.
start_app() {
  [ $# -eq 0 ] || alias_to "$1"
  XDG_CONFIG_HOME="$tmp/config" "$app" >"$tmp/app.log" 2>&1 &
  app_pid=$!
  pids+=($app_pid)
  await window_shown "$main_title" || fail "main window did not open: $(cat "$tmp/app.log")"
}
# Closes the main window as its close button does.
close_main() { swaymsg "[title=\"^$main_title\$\"] kill" >/dev/null; }
app_running() { kill -0 "$app_pid" 2>/dev/null; }
app_ended() { ! app_running; }

# Types the key combination $@ (wtype's: -M ctrl -k c -m ctrl).
key() { wtype "$@"; }
ctrl_c=(-M ctrl -k c -m ctrl)
ctrl_shift_c=(-M ctrl -M shift -k c -m shift -m ctrl)
ctrl_alt_c=(-M ctrl -M alt -k c -m alt -m ctrl)
# Clicks at ($1, $2) of the window titled $3.
click() {
  local origin
  origin=($(window_origin "$3")) || fail "no window $3 to click"
  swaymsg "seat seat0 cursor set $((origin[0] + $1)) $((origin[1] + $2))" >/dev/null
  swaymsg "seat seat0 cursor press button1" >/dev/null
  swaymsg "seat seat0 cursor release button1" >/dev/null
}

# Puts a marker on the clipboard, runs "$@" and waits until the clipboard holds
# something else; the bytes read back land in $tmp/out.
copy_and_read() {
  put_marker
  "$@"
  await clipboard_other_than marker || fail "clipboard unchanged after: $* ($(cat "$tmp/app.log"))"
}
