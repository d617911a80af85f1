#!/usr/bin/env bash
# Another program asks for a hundred STRING conversions of a copy larger than one X
# property in one MULTIPLE request, and for UTF8_STRING so too: each pair gets the whole
# text, byte for byte (Latin-1 as Qt makes it), and the window's memory grows by a few
# chunks, never by a converted copy per pair.
# Usage: multiple_paste_e2e.sh <tableclip executable>
set -euo pipefail
app=$1
. "$(dirname "$0")/app.sh"
x11="$(dirname "$0")/../support/x11.py"

# About 35 MB of text: past what one property holds (16 MiB), as Latin-1 too.
numbered_customers "$tmp/data" 800000
numbered_customers_text "$tmp/data" >"$tmp/expected"
size=$(stat -c %s "$tmp/expected")
[ "$size" -gt 34000000 ] || fail "the expected text is not large"
# Latin-1: a character outside it is '?' (one per UTF-16 unit).
python3 -c '
import sys
text = open(sys.argv[1], encoding="utf-8", newline="").read()
out = "".join(c if ord(c) < 256 else "?" * (1 + (ord(c) > 0xFFFF)) for c in text)
open(sys.argv[2], "wb").write(out.encode("latin-1"))' "$tmp/expected" "$tmp/latin1"

# Under the sanitizers freed memory waits in a quarantine, which would count here as held.
[ -z "${ASAN_OPTIONS:-}" ] ||
  export ASAN_OPTIONS="$ASAN_OPTIONS:quarantine_size_mb=0:thread_local_quarantine_size_kb=0"
start_app "$tmp/data"
app_pid=${pids[-1]}
click_and_read "${tab_all[@]}" "$main"
cmp -s "$tmp/out" "$tmp/expected" || fail "the copy: $(stat -c %s "$tmp/out") bytes"

# The peak from here on: the copy's own is forgotten.
echo 5 >"/proc/$app_pid/clear_refs"
settled=$(awk '/^VmRSS:/ {print $2}' "/proc/$app_pid/status")
pairs=100
for target in STRING UTF8_STRING; do
  file=$tmp/latin1
  [ "$target" = STRING ] || file=$tmp/expected
  expected="$(stat -c %s "$file") $(sha256sum "$file" | cut -d' ' -f1)"
  timeout 120 python3 "$x11" multiple "$target" "$pairs" >"$tmp/pairs" ||
    fail "the MULTIPLE paste of $target failed"
  [ "$(sort -u "$tmp/pairs")" = "$expected" ] && [ "$(wc -l <"$tmp/pairs")" -eq $pairs ] ||
    fail "the MULTIPLE paste of $target: $(sort "$tmp/pairs" | uniq -c | head -3)"
  echo "ok: $pairs pairs of $target in one MULTIPLE request, each the whole text"
  pairs=3
done
grown=$(($(awk '/^VmHWM:/ {print $2}' "/proc/$app_pid/status") - settled))
echo "100 STRING pastes of $size bytes in one MULTIPLE request: the window grew $grown KiB"
[ "$grown" -lt $((100 * 1024)) ] || fail "the MULTIPLE pastes cost the window $grown KiB"

# The window still copies after.
copy_and_read xdotool mousemove --window "$main" 60 "$(row_y 1)" click 1 key ctrl+c
head -n 1 "$tmp/expected" | cmp -s - "$tmp/out" || fail "Ctrl+C after the pastes: $(head -c 200 "$tmp/out")"
echo "ok: keys after the MULTIPLE pastes"
grep -i 'error\|warning' "$tmp/app.log" && fail "the program complained: $(cat "$tmp/app.log")"
echo "PASS"
