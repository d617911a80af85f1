#!/usr/bin/env bash
# A copy to the end of a million rows (over 40 MiB, ten times mutter's own keeping's cap)
# on weston (or mutter: $compositor), nested in an Xvfb, pasted by another program after
# the window has closed: byte for byte, and the process gone, at the latest, once another
# program copies.
# Usage: [compositor=mutter] nested_wayland_keep_e2e.sh <tableclip executable>
set -euo pipefail
app=$1
# The copy takes a while: the clipboard is read once it is made (copy_and_read).
protocol_log=1
. "$(dirname "$0")/nested_wayland_app.sh"

numbered_customers "$tmp/data" 1000000
numbered_customers_text "$tmp/data" >"$tmp/whole"
expect_whole() {
  cmp -s "$2" "$tmp/whole" ||
    fail "$1: $(stat -c %s "$2") bytes, $(cmp "$2" "$tmp/whole" 2>&1 | head -1)"
  echo "ok: $1"
}

start_app "$tmp/data" $'1001\t"Company 1"\t仙台\t"note 1"\r'
copy_and_read ctrl+shift+c
expect_whole "Ctrl+Shift+C with the window open" "$tmp/out"
close_main
sleep 0.5
clipboard >"$tmp/after"
expect_whole "the paste after the window has closed" "$tmp/after"
app_running && echo "the program stays for its text" || echo "the compositor took over the text"
wl-copy 'other program'
await app_ended || fail "the program stayed after another program copied"
echo "ok: the program ended when another program copied"
echo "PASS"
