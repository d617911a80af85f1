# Sourced by the Windows end-to-end scripts (installer_check.sh, tableclip_windows_e2e.sh,
# tableclip_windows_odbc_e2e.sh): a temporary directory of the script's own ($tmp) with
# its wine prefix in it, so that scripts run side by side (or one from another) never
# share a prefix or a wine server; fail and await; the clean-up on exit (the wine server,
# the display, $tmp; first extra_cleanup, when the sourcing script defines one); the
# display and the wine server up; and, for the tests of tableclip.exe, the program
# started, stopped and its copies read back from the clipboard.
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

# For the tests of tableclip.exe, whose scripts set $app (the program), $reader
# (clipboard_text.exe), $wine_run and $deps (the dependency prefix).
app_pid=""
main=""
# run PROGRAM [ARGS...]: PROGRAM under wine with the DLLs of the dependency prefix.
run() { "$wine_run" "$deps" "$WINEPREFIX" "$@"; }
# show_app CAPTION FAILURE: the program started, its window captioned CAPTION in $main;
# fails with FAILURE and the program's output when none shows.
show_app() {
  run "$app" >"$tmp/app.log" 2>&1 &
  app_pid=$!
  main=$(await xdotool search --onlyvisible --name "^$1\$" | head -n1) ||
    fail "$2: $(cat "$tmp/app.log")"
}
# stop_app: ends the program started last (and any box it shows).
stop_app() {
  run taskkill /f /im tableclip.exe >/dev/null 2>&1 || true
  for _ in $(seq 300); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$app_pid" 2>/dev/null || true
}
# expect_copy NAME KEYS FILE: KEYS in the window put exactly FILE's UTF-16 code units on
# the clipboard, as clipboard_text.exe reads it into $tmp/got.
expect_copy() {
  rm -f "$tmp/got"
  xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
  xdotool key --window "$main" "$2"
  await sh -c "'$wine_run' '$deps' '$WINEPREFIX' '$reader' 'Z:$tmp/got' >/dev/null 2>&1 &&
    cmp -s '$tmp/got' '$3'" ||
    fail "$1: got $(iconv -f UTF-16LE -t UTF-8 "$tmp/got" 2>/dev/null | head -c 600)"
  echo "ok: $1"
}
# user_formats: the user's own regional formats (decimal comma, yyyy-MM-dd, HH:mm:ss), as
# the regional settings hold them.
user_formats() {
  local international='HKCU\Control Panel\International'
  run reg add "$international" /v sDecimal /t REG_SZ /d , /f >/dev/null 2>&1
  run reg add "$international" /v sShortDate /t REG_SZ /d yyyy-MM-dd /f >/dev/null 2>&1
  run reg add "$international" /v sTimeFormat /t REG_SZ /d HH:mm:ss /f >/dev/null 2>&1
}
