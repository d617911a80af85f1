#!/usr/bin/env bash
# A copy to the end in a process whose address space is limited (prlimit --as): where the
# text and the copy the clipboard may need do not fit, the user gets the error box (its
# Japanese text is checked offscreen, tests/ui), the clipboard keeps what it held and the
# program goes on; where they fit, the whole text is copied. The limits are set from the
# program's own size on this machine, measured first without a limit.
# Usage: memory_limit_e2e.sh <tableclip executable>
set -euo pipefail
app=$1
. "$(dirname "$0")/app.sh"

numbered_customers "$tmp/data" 3000000  # about 140 MB of text
first_row=$'1001\t"Company 1"\t仙台\t"note 1"\r'
alias_to "$tmp/data"

# The program's address space once its table is open and a row was copied, in KiB. It
# varies from run to run by an allocator's arena (64 MiB) or so; the limits below leave
# margins larger than that.
start_app
click "${tab_current[@]}" "$main"
await clipboard_is "$first_row" || fail "first copy: $(cat "$tmp/app.log")"
base_kib=$(awk '/^VmSize:/ { print $2 }' "/proc/${pids[-1]}/status")
stop_app

# Starts the program with its address space limited to $1 MiB above that size.
start_limited() {
  local bytes=$(((base_kib + $1 * 1024) * 1024))
  XDG_CONFIG_HOME="$tmp/config" prlimit --as="$bytes" "$app" >"$tmp/app.log" 2>&1 &
  pids+=($!)
  main=$(window_named 'データをクリップボードへコピー') || fail "main window did not open: $(cat "$tmp/app.log")"
  click "${tab_current[@]}" "$main"
  await clipboard_is "$first_row" || fail "first copy under the limit: $(cat "$tmp/app.log")"
}

# 900 MiB: room for the text's block (256 MiB), its copy and the check's margin.
start_limited 900
click "${tab_all[@]}" "$main"
await clipboard_other_than "$first_row" || fail "no copy under 900 MiB: $(cat "$tmp/app.log")"
[ "$(clipboard | wc -l)" -eq 3000000 ] || fail "copy under 900 MiB: $(clipboard | wc -l) lines"
echo "ok: the whole text under a limit that holds it"
stop_app

# 100 MiB: far less than the text and its copy.
start_limited 100
put_marker
click "${tab_all[@]}" "$main"
box=$(window_named Tableclip) || fail "no error box: $(clipboard | head -c 60; cat "$tmp/app.log")"
clipboard_is marker || fail "the clipboard changed: $(clipboard | head -c 80)"
echo "ok: error box, the clipboard kept"
xdotool windowfocus --sync "$box" key Return
await no_window_named Tableclip || fail "box stayed"
kill -0 "${pids[-1]}" || fail "the program ended: $(cat "$tmp/app.log")"
click "${tab_current[@]}" "$main"
await clipboard_other_than marker || fail "no copy after the box"
echo "ok: the program goes on"
echo "PASS"
