# Sourced by scripts/bench.sh: the paste figure, tableclip under Xvfb, a fresh process
# each run, as another program sees it:
#   owned    from the click on タブ形式　全レコード to the CLIPBOARD selection being
#            tableclip's, against the sqlite3 shell as the copy figure runs it
#   paste    a whole paste of that text by xclip -o (UTF8_STRING), against the same bytes
#            served by xclip -i
#   again    the second paste of the same copy against the first
#   memory   tableclip's peak RSS through the copy and both pastes, against the text's size
#   sha256   every paste, ours and the peer's, against the text the offscreen copy gives
#            (must be equal, every run)

if [ -x "$bin/bench_paste_timer" ] && [ -x "$bin/tableclip" ] && command -v xdotool >/dev/null &&
  command -v xclip >/dev/null; then
  start_display
  config=$(alias_config "$big")
  reference=$(reference_sha256 paste)
  log "paste: $rows rows under Xvfb, $runs runs: click to clipboard owned, two whole pastes by"
  log "  xclip -o, peak RSS; peers: sqlite3 -batch -tabs, and xclip -i serving the same bytes"
  # A fresh tableclip each run: its peak RSS is that run's. The click is on the second
  # button; the panel is 32 pixels high.
  paste_once() {
    env -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$config" QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 \
      "$bin/tableclip" >"$work/tableclip.log" 2>&1 &
    local pid=$! wid
    wid=$(timeout 60 xdotool search --sync --onlyvisible --name "^$caption\$" | head -1)
    # The window shows its first rows a moment after it maps.
    sleep 1
    "$bin/bench_paste_timer" --click 189,15 --window "$wid" --pid "$pid" --out "$shm/ours" \
      --pastes 2 || echo "failed=yes"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || true
  }
  peer_once() { sqlite3 -batch -tabs "$big/customer.db" 'select * from customer' >/dev/null; }
  : >"$work/owned" >"$work/sqlite" >"$work/paste" >"$work/paste2" >"$work/xclip" \
    >"$work/pmem" >"$work/sha"
  for ((i = 1; i <= runs; i++)); do
    line=$(paste_once)
    echo "   ours $i: $line" >&2
    field owned_ms "$line" >>"$work/owned"
    field paste1_ms "$line" >>"$work/paste"
    field paste2_ms "$line" >>"$work/paste2"
    field hwm_kib "$line" >>"$work/pmem"
    bytes=$(field bytes "$line")
    for n in 1 2; do
      sha256sum <"$shm/ours.$n" | cut -d' ' -f1 >>"$work/sha"
    done
    # The peer serves the bytes just pasted; what it serves is checked as well.
    line=$("$bin/bench_paste_timer" --serve "$shm/ours.1" --out "$shm/peer" || true)
    echo "   xclip -i $i: $line" >&2
    field paste1_ms "$line" >>"$work/xclip"
    sha256sum <"$shm/peer.1" | cut -d' ' -f1 >>"$work/sha"
    rm -f "$shm"/ours.* "$shm"/peer.*
    peer_ms=$(ms_of peer_once)
    echo "   sqlite3 $i: $peer_ms ms" >&2
    echo "$peer_ms" >>"$work/sqlite"
  done
  o=$(median <"$work/owned")
  p=$(median <"$work/sqlite")
  r=$(ratio "$o" "$p")
  result "click to owned, ${rows} rows, Xvfb (ms)" "$o" "$p" "$r" "<= 0.8x sqlite3 (bar 1.0x)" \
    "$(at_most "$r" 1.0)"
  o=$(median <"$work/paste")
  p=$(median <"$work/xclip")
  r=$(ratio "$o" "$p")
  result "whole paste by xclip -o (ms)" "$o" "$p" "$r" "<= 1.1x xclip -i (bar 1.2x)" \
    "$(at_most "$r" 1.2)"
  o2=$(median <"$work/paste2")
  r=$(ratio "$o2" "$o")
  result "second paste vs first (ms)" "$o2" "$o" "$r" "~1.0 (<= 1.1x)" "$(at_most "$r" 1.1)"
  m=$(median_mib <"$work/pmem")
  t=$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1048576 }')
  r=$(ratio "$m" "$t")
  result "peak RSS through copy and pastes (MiB)" "$m" "$t" "$r" "<= 1.5x text (bar 2.0x)" \
    "$(at_most "$r" 2.0)"
  reference_result "pasted text sha256, every paste" "$work/sha" "$reference"
else
  result "paste under Xvfb" "not built" "-" "-" "-" "FAIL"
fi
