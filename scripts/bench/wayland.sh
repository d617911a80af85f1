# Sourced by scripts/bench.sh: the wayland figure, tableclip as a native Wayland client on
# a headless sway of its own (tests/support/headless_sway.sh), as another program sees it:
#   paste    a whole paste of a copy to the end of the large table by wl-paste, against
#            the same bytes served by wl-copy (sha256 checked, every paste)
#   click    a click on grid row 3, then Ctrl+C, until wl-paste reads row 3, while a
#            reader pastes a 200 MB copy slowly (64 KiB every 20 ms), against the same
#            with no paste running
# The session runs in a subshell: its exit ends the compositor and every program started
# on it (the array pids).

. "$root/tests/support/headless_sway.sh"

# ours_owns: whether the selection is ours: exactly our two types; the peer's wl-copy
# offers more.
ours_owns() { [ "$(wl-paste -l 2>/dev/null | sort | tr '\n' ' ')" = 'text/plain text/plain;charset=utf-8 ' ]; }
until_true() { for _ in $(seq 1200); do "$@" && return 0; sleep 0.05; done; return 1; }
# start_tableclip CONFIG: tableclip on the session, returning once its window is up.
start_tableclip() {
  XDG_CONFIG_HOME=$1 LC_ALL=C.UTF-8 "$bin/tableclip" >"$work/tableclip.log" 2>&1 &
  pids+=($!)
  until_true sh -c "swaymsg -t get_tree | grep -q '\"name\": \"$caption\"'" || exit 1
  sleep 1
}
# copy_all: Ctrl+Home, Ctrl+Shift+C, until the selection is ours.
copy_all() {
  wl-copy marker
  wtype -M ctrl -k Home -m ctrl
  wtype -M ctrl -M shift -k c -m shift -m ctrl
  until_true ours_owns
}
# wayland_pastes: $runs whole pastes of the large table's copy by wl-paste, each against
# wl-copy serving the same bytes; times to $work/wl-ours and wl-peer, every paste's sha256
# to wl-sha.
wayland_pastes() {
  for ((i = 1; i <= runs; i++)); do
    copy_all || exit 1
    o=$(ms_of sh -c "wl-paste -n >'$shm/ours'")
    wl-copy <"$shm/ours"
    until_true sh -c 'wl-paste -l | grep -qx STRING'
    p=$(ms_of sh -c "wl-paste -n >'$shm/peer'")
    echo "   ours $i: $o ms, wl-copy $i: $p ms" >&2
    echo "$o" >>"$work/wl-ours"
    echo "$p" >>"$work/wl-peer"
    sha256sum <"$shm/ours" | cut -d' ' -f1 >>"$work/wl-sha"
    sha256sum <"$shm/peer" | cut -d' ' -f1 >>"$work/wl-sha"
    rm -f "$shm/ours" "$shm/peer"
  done
}
# click_to_row3: the milliseconds from a click on grid row 3 of the window at $origin and
# Ctrl+C to wl-paste reading $row3.
click_to_row3() {
  wl-copy marker
  until_true sh -c 'wl-paste -l | grep -qx STRING'
  local t0 t1
  t0=$(now_ns)
  swaymsg "seat seat0 cursor set $((origin[0] + 100)) $((origin[1] + 34 + 18 * 3 + 9))" >/dev/null
  swaymsg "seat seat0 cursor press button1" >/dev/null
  swaymsg "seat seat0 cursor release button1" >/dev/null
  wtype -M ctrl -k c -m ctrl
  until_true sh -c "[ \"\$(wl-paste -n | tr -d '\r')\" = '$row3' ]" || return 1
  t1=$(now_ns)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f\n", (b - a) / 1e6 }'
}
# wayland_clicks: the window's answer to a click on the wide table, with and without a
# slow paste of a large copy; to $work/click-slow and click-idle.
wayland_clicks() {
  start_tableclip "$(alias_config "$wide")"
  origin=($(swaymsg -t get_tree | python3 "$root/tests/support/sway_window_origin.py" "$caption"))
  row3=$(sqlite3 "$wide/customer.db" "SELECT CustNo || char(9) || '\"' || Company || '\"' || char(9) || Notes FROM customer WHERE CustNo = 3")
  for ((i = 1; i <= runs; i++)); do
    copy_all || exit 1
    size=$(wl-paste -n | wc -c)
    wl-paste -n | python3 -c '
import sys, time
while sys.stdin.buffer.read(65536):
    time.sleep(0.02)' &
    slow=$!
    sleep 0.5
    s=$(click_to_row3) || exit 1
    kill "$slow" 2>/dev/null
    wait "$slow" 2>/dev/null
    d=$(click_to_row3) || exit 1
    echo "   click during a slow paste of $size bytes $i: $s ms, idle: $d ms" >&2
    echo "$s" >>"$work/click-slow"
    echo "$d" >>"$work/click-idle"
  done
}

if missing=$(headless_sway_missing); then
  result "whole paste by wl-paste (ms)" "$missing" "-" "-" "-" "FAIL"
elif [ ! -x "$bin/tableclip" ] || [ ! -x "$bin/virtual_pointer" ]; then
  result "whole paste by wl-paste (ms)" "not built" "-" "-" "-" "FAIL"
else
  log "wayland: $rows rows on a headless sway, $runs runs: whole pastes by wl-paste against"
  log "  wl-copy serving the same bytes; a click during a slow paste of 200 MB against idle"
  # Each 200 bytes and more: a copy of all of them is over 200 MB.
  wide=$data/wide-1000000
  if [ ! -f "$wide/customer.db" ]; then
    mkdir -p "$wide"
    sqlite3 "$wide/customer.db" <<'SQL'
CREATE TABLE customer (CustNo INTEGER, Company VARCHAR(30), Notes TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000)
INSERT INTO customer SELECT i, 'Company ' || i, printf('%0190d', i) FROM n;
SQL
  fi
  reference=$(reference_sha256 wayland)
  : >"$work/wl-ours" >"$work/wl-peer" >"$work/wl-sha" >"$work/click-slow" >"$work/click-idle"
  # The compositor runs as nobody when we are root: it must reach its directory.
  chmod 711 "$work"
  (
    pids=()
    trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done; wait' EXIT
    mkdir "$work/sway"
    start_headless_sway "$work/sway" "$bin/virtual_pointer" || exit 1
    start_tableclip "$(alias_config "$big")"
    wayland_pastes
    kill "${pids[-1]}"
    wait "${pids[-1]}" 2>/dev/null || true
    wayland_clicks
    touch "$work/wl-done"
  ) || true
  [ -e "$work/wl-done" ] || log "wayland: the compositor or the program failed: $(tail -3 "$work/tableclip.log" 2>/dev/null)"
  o=$(median <"$work/wl-ours")
  p=$(median <"$work/wl-peer")
  r=$(ratio "$o" "$p")
  result "whole paste by wl-paste, sway (ms)" "$o" "$p" "$r" "<= 1.2x wl-copy" "$(at_most "$r" 1.2)"
  if [ -n "$reference" ] && [ -s "$work/wl-sha" ]; then
    reference_result "wl-paste sha256, every paste" "$work/wl-sha" "$reference"
  fi
  o=$(median <"$work/click-slow")
  p=$(median <"$work/click-idle")
  r=$(ratio "$o" "$p")
  result "click during a slow 200 MB paste (ms)" "$o" "$p" "$r" "<= 2x idle" "$(at_most "$r" 2)"
fi
