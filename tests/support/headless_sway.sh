# Sourced by the Wayland tests and the benchmark: a headless sway of one's own.
#
#   headless_sway_missing          prints what is missing to run one, if anything
#   start_headless_sway DIR POINTER
#       starts sway in DIR (opened to others for it: 711), exports WAYLAND_DISPLAY (the
#       socket's absolute path), SWAYSOCK and a client XDG_RUNTIME_DIR of its own,
#       unsets DISPLAY, and appends the processes it started to the array pids. The seat
#       gets a keyboard and a pointer (the program POINTER, tests/support/virtual_pointer)
#       for as long as sway runs, as a desktop's seat has them. Returns 1, saying why on
#       stderr, when the compositor does not come up.
#
# sway refuses to run as root, so as root it runs as the unprivileged user nobody, in a
# runtime directory of its own; the clients stay ours (root may use nobody's socket).

headless_sway_missing() {
  local tool
  for tool in sway swaymsg wtype wl-copy wl-paste; do
    command -v "$tool" >/dev/null ||
      { echo "no $tool (Debian packages sway, wtype, wl-clipboard)"; return 0; }
  done
  ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
    { echo "no Qt Wayland platform plugin (Debian package qt6-wayland)"; return 0; }
  return 1
}

start_headless_sway() {
  local dir=$1 pointer=$2 as_compositor=() said
  chmod 711 "$dir"
  mkdir -m 700 "$dir/run" "$dir/home" "$dir/client-run"
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody: "$dir/run" "$dir/home"
    as_compositor=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  fi
  printf 'output HEADLESS-1 resolution 1024x768\ndefault_border none\n' >"$dir/sway.config"
  chmod 644 "$dir/sway.config"
  env -i PATH="$PATH" HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" WLR_BACKENDS=headless \
    WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    "${as_compositor[@]}" sway -c "$dir/sway.config" >"$dir/sway.log" 2>&1 &
  pids+=($!)
  local socket=""
  for _ in $(seq 300); do
    socket=$(ls "$dir/run"/wayland-[0-9]* 2>/dev/null | grep -v '\.lock$' | head -n 1) || true
    [ -n "$socket" ] && break
    sleep 0.1
  done
  [ -n "$socket" ] || { echo "sway did not start: $(tail -5 "$dir/sway.log")" >&2; return 1; }
  WAYLAND_DISPLAY=$socket
  SWAYSOCK=$(ls "$dir/run"/sway-ipc.*.sock | head -n 1)
  export WAYLAND_DISPLAY SWAYSOCK XDG_RUNTIME_DIR="$dir/client-run"
  unset DISPLAY
  # Each wtype adds a virtual keyboard of its own for as long as it types; a seat whose
  # only keyboard came and went with each would hand every client a new keyboard for
  # every key, and the first key could reach a client before its new keyboard did.
  wtype -s 2000000000 >/dev/null 2>&1 &
  pids+=($!)
  # A headless seat has no pointer either: without one the compositor's cursor (sway's
  # `seat seat0 cursor press button1`) reaches nobody.
  coproc HEADLESS_POINTER { "$pointer"; }
  pids+=($HEADLESS_POINTER_PID)
  read -r -t 30 said <&"${HEADLESS_POINTER[0]}" && [ "$said" = ready ] ||
    { echo "no virtual pointer on the compositor's seat" >&2; return 1; }
}
