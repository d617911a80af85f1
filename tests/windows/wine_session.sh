# Sourced by the Windows end-to-end scripts (installer_check.sh, tableclip_windows_e2e.sh,
# tableclip_windows_odbc_e2e.sh): a temporary directory of the script's own ($tmp) with
# its wine prefix in it, so that scripts run side by side (or one from another) never
# share a prefix or a wine server; fail and await; the clean-up on exit (the wine server,
# the display, $tmp; first extra_cleanup, when the sourcing script defines one).
tmp=$(mktemp -d)
export WINEPREFIX="$tmp/wine"
display_pid=""
cleanup() {
  ! declare -F extra_cleanup >/dev/null || extra_cleanup
  WINEPREFIX="$tmp/wine" wineserver -k 2>/dev/null || true
  [ -z "$display_pid" ] || kill "$display_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# await COMMAND...: retries for up to 60 s (wine starts slowly).
await() { for _ in $(seq 600); do "$@" && return 0; sleep 0.1; done; return 1; }

# start_display FIRST LAST: an Xvfb of the script's own on the first free display from
# FIRST to LAST, as $DISPLAY (the installer check takes other numbers than the tests it
# runs); fails when no display answers.
start_display() {
  local n
  for n in $(seq "$1" "$2"); do
    if ! [ -e "/tmp/.X11-unix/X$n" ] && ! [ -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
      display_pid=$!
      export DISPLAY=":$n"
      break
    fi
  done
  await xdotool getmouselocation >/dev/null 2>&1 || fail "no display"
}

# boot_wine [RUNNER...]: the prefix made by wineboot (run through RUNNER when given), then
# the wine server kept up: the clipboard lives in it and stays between the programs, as
# Windows does.
boot_wine() {
  "$@" wineboot -i >/dev/null 2>&1
  wineserver -w
  wineserver -p
}
