# Sourced by the Wayland scripts beside it: a temporary directory $tmp, the list $pids of
# processes ended on exit, fail, await, and a headless sway of its own, whose socket
# (an absolute path) is exported as $WAYLAND_DISPLAY and whose IPC socket as $SWAYSOCK;
# DISPLAY is unset, so Qt runs as a native Wayland client.
#
# sway refuses to run as root, so as root it runs as the unprivileged user nobody, in a
# runtime directory of its own under $tmp; the clients stay ours (root may use nobody's
# socket) with a runtime directory of their own. Exits with 77 (the tests' skip code),
# saying why, when a part is missing or the compositor cannot start.

tmp=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*" >&2; exit 77; }

# Runs "$@" every tenth of a second until it succeeds; returns 1 after 30 s.
await() {
  for _ in $(seq 300); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

for tool in sway swaymsg wtype wl-copy wl-paste; do
  command -v "$tool" >/dev/null ||
    skip "no $tool (Debian packages sway, wtype, wl-clipboard; scripts/install-deps.sh)"
done
[ -e /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so ] ||
  ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
  skip "no Qt Wayland platform plugin (Debian package qt6-wayland)"

as_compositor=()
chmod 711 "$tmp"
mkdir -m 700 "$tmp/run" "$tmp/home" "$tmp/client-run"
if [ "$(id -u)" -eq 0 ]; then
  chown nobody: "$tmp/run" "$tmp/home"
  as_compositor=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
printf 'output HEADLESS-1 resolution 1024x768\ndefault_border none\n' >"$tmp/sway.config"
chmod 644 "$tmp/sway.config"
env -i PATH="$PATH" HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" WLR_BACKENDS=headless \
  WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  "${as_compositor[@]}" sway -c "$tmp/sway.config" >"$tmp/sway.log" 2>&1 &
pids+=($!)
compositor_socket() { ls "$tmp/run"/wayland-[0-9]* 2>/dev/null | grep -v '\.lock$' | head -n 1; }
await compositor_socket >/dev/null || skip "sway did not start: $(tail -5 "$tmp/sway.log")"
WAYLAND_DISPLAY=$(compositor_socket)
SWAYSOCK=$(ls "$tmp/run"/sway-ipc.*.sock | head -n 1)
export WAYLAND_DISPLAY SWAYSOCK XDG_RUNTIME_DIR="$tmp/client-run"
unset DISPLAY
# A seat with a keyboard all along, as a desktop's: each wtype below adds a virtual
# keyboard of its own for as long as it types, and a seat whose only keyboard came and
# went with each of them would hand every client a new keyboard for every key.
wtype -s 2000000000 >/dev/null 2>&1 &
pids+=($!)
