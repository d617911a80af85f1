# Sourced by the scripts that drive the executable as a native Wayland client
# (wayland_app.sh on sway, nested_wayland_app.sh on weston and mutter), after
# script_basics.sh: the environment it runs in, and the clipboard as another program
# reads and writes it, with wl-paste and wl-copy.
export LC_ALL=C.UTF-8 LANG=C.UTF-8
unset QT_QPA_PLATFORM  # Qt picks Wayland itself: only WAYLAND_DISPLAY is set
# Under the sanitizers: libwayland keeps no frame pointers, so a leak's stack would end in
# it, short of the library that made the object (tests/lsan_suppressions.txt names Qt's
# Wayland plugin, which leaves its globals to the process's end).
[ -z "${ASAN_OPTIONS:-}" ] || export ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0"
mkdir -p "$tmp/config/tableclip"

# What another program reads from the clipboard (as type $1, if given); a reader that
# gets no answer gives up after 30 s.
clipboard() { timeout 30 wl-paste -n ${1:+-t "$1"} 2>/dev/null; }
clipboard_is() { [ "$(clipboard)" = "$1" ]; }
# Succeeds when the clipboard could be read, into $tmp/out, and does not hold $1.
clipboard_other_than() { clipboard >"$tmp/out" && [ "$(cat "$tmp/out")" != "$1" ]; }
put_marker() {
  wl-copy marker
  await clipboard_is marker || fail "the marker never reached the clipboard"
}

# As root, where the X client runs as nobody: `app` (the executable in its build tree's
# bin/) as a copy in $tmp, in the build tree's layout with its keeper and the sample, since
# a build in a private directory (root's home, a mktemp -d) keeps nobody out. Sets app.
app_for_nobody() {
  [ "$(id -u)" -eq 0 ] || return 0
  local built
  built=$(cd "$(dirname "$app")/.." && pwd)
  mkdir -p "$tmp/installed/bin" "$tmp/installed/libexec/tableclip" "$tmp/installed/share/tableclip"
  cp "$app" "$tmp/installed/bin/"
  cp "$built/libexec/tableclip/tableclip-keeper" "$tmp/installed/libexec/tableclip/"
  cp -r "$built/share/tableclip/sample" "$tmp/installed/share/tableclip/"
  chmod -R a+rX "$tmp/installed"
  app=$tmp/installed/bin/$(basename "$app")
}

# The pid of this test's keeper among those the X client's user runs (other tests' keepers
# may run as the same user): the one with this test's configuration in its environment.
our_keeper() {
  local pid
  for pid in $(pgrep -u "$(stat -c %u "$tmp/home")" -f '^tableclip-keeper$'); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "XDG_CONFIG_HOME=$tmp/config" &&
      echo "$pid" && return 0
  done
  return 1
}

