#!/usr/bin/env bash
# The benchmark, in one command:
#
#   scripts/bench.sh
#
# Builds the benchmarks in Release into build-bench/ (or $BENCH_BUILD_DIR), generates the
# tables once into build-bench/bench-data/ (10, 1,000 and 1,000,000 rows; reused when
# present, remove that directory to regenerate), runs every figure and prints a summary:
# figure, median ours, median peer, ratio, target, pass/fail. Exits 1 when a figure misses
# its target or could not be measured.
#
# Environment: RUNS runs of each side (default 7, at least 5); ROWS rows of the large
# table (default 1000000; 3000000 works too); ONLY a space-separated subset of the figures
# below, where "profile" (not run by default) adds a callgrind profile of the copy on
# 100,000 rows.
#
# Figures (times are medians of alternating runs, warm cache); ONLY takes copy, paste,
# wayland, open, row, jump and profile; copy brings complete and memory with it, paste and
# wayland all their own:
#   copy      SpeedButton2Click from the first record of the large table, the whole click
#             with the real Qt clipboard (offscreen platform), against the sqlite3 shell
#             on the same file: sqlite3 -batch -tabs customer.db 'select * from customer';
#             and the same copy on one thread (the single walk, the former path), for
#             the before figure of the same run
#   complete  records in the copied text (CR LF outside quotes) against the table's count
#   memory    the copying process's peak RSS (VmHWM) against the copied text's UTF-8 size
#   paste     tableclip under Xvfb, a fresh process each run, as another program sees it:
#             owned    from the click on タブ形式　全レコード to the CLIPBOARD selection
#                      being tableclip's, against the sqlite3 shell as above
#             paste    a whole paste of that text by xclip -o (UTF8_STRING), against the
#                      same bytes served by xclip -i
#             again    the second paste of the same copy against the first
#             memory   tableclip's peak RSS through the copy and both pastes, against the
#                      text's size
#             sha256   every paste, ours and the peer's, against the text the offscreen
#                      copy gives (must be equal, every run)
#   wayland   tableclip as a native Wayland client on a headless sway of its own
#             (tests/support/headless_sway.sh), as another program sees it:
#             paste    a whole paste of a copy to the end of the large table by wl-paste,
#                      against the same bytes served by wl-copy (sha256 checked, every
#                      paste)
#             click    a click on grid row 3, then Ctrl+C, until wl-paste reads row 3,
#                      while a reader pastes a 200 MB copy slowly (64 KiB every 20 ms),
#                      against the same with no paste running
#   open      tableclip under Xvfb, from spawn to its window showing its first rows (the
#             window's image, but for its scroll bar, read until it stops changing), 1M
#             against 1K rows; and its RSS once the window is up
#   jump      the grid (offscreen) jumping far on a freshly opened query whose count is
#             known: thumb dragged to the bottom and to the middle, Ctrl+End; from the
#             input to the grid having drawn the rows; each within 200 ms, reported against
#             the same jump on the 1,000-row table
#   row       SpeedButton1Click / SpeedButton3Click on the large table against the 10-row
#             table, at the first record and at record 500000
#   profile   where the copy's instructions go: the click alone, inclusive and self
set -euo pipefail

only_default="copy paste wayland open row jump"
. "$(dirname "$0")/bench_common.sh"
# Pasted texts go to memory, not to the disk: writing them must not weigh on the pastes.
shm=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
extra_cleanup() { rm -rf "$shm"; }

if configure_bench; then
  # Each target on its own, so that the figures whose programs build still run.
  for target in bench_gen_customer bench_copy_to_end bench_current_record bench_open_timer \
    bench_jump bench_paste_timer tableclip virtual_pointer; do
    build_bench_target "$target" || log "$target did not build"
  done
else
  # The generator needs SQLite alone: the peer's figure can still be taken.
  log "configure failed; building the table generator alone"
  c++ -O2 -std=c++20 "$root/bench/gen_customer.cpp" $(pkg-config --cflags --libs sqlite3) \
    -o "$bin/bench_gen_customer"
fi
[ -x "$bin/bench_gen_customer" ] || { echo "the table generator did not build" >&2; exit 2; }

big=$(table "$rows")
small=$(table 1000)
tiny=$(table 10)
log "large table: $(du -m "$big/customer.db" | cut -f1) MB"
count=$(sqlite3 -batch "$big/customer.db" 'select count(*) from customer')

if wants copy; then
  have_ours=no
  [ -x "$bin/bench_copy_to_end" ] && have_ours=yes
  log "copy to the end: $rows rows, $runs runs each, alternating (ours built: $have_ours)"
  config=$(alias_config "$big")
  ours_once() {
    QT_QPA_PLATFORM=offscreen "$bin/bench_copy_to_end" --aliases "$config/tableclip/aliases.ini" \
      --expect "$count" "$@"
  }
  peer_once() { sqlite3 -batch -tabs "$big/customer.db" 'select * from customer' >/dev/null; }
  # Warm the page cache and both programs once before measuring; the warm-up's text is
  # the reference that the pastes are checked against.
  peer_once
  [ $have_ours = yes ] && ours_once --save "$shm/reference" >/dev/null &&
    sha256sum <"$shm/reference" | cut -d' ' -f1 >"$work/reference.sha256" && rm -f "$shm/reference"
  : >"$work/ours" >"$work/peer" >"$work/hwm" >"$work/complete" >"$work/walk"
  utf8=""
  for ((i = 1; i <= runs; i++)); do
    if [ $have_ours = yes ]; then
      line=$(ours_once)
      echo "   ours $i: $line" >&2
      copy_run "$line"
      utf8=$(field utf8_bytes "$line")
      # The same copy by the single walk, as before the copy ran on every core.
      line=$(ours_once --threads 1)
      echo "   walk $i: $line" >&2
      field click_ms "$line" >>"$work/walk"
    fi
    peer_ms=$(ms_of peer_once)
    echo "   peer $i: $peer_ms ms" >&2
    echo "$peer_ms" >>"$work/peer"
  done
  if [ $have_ours = yes ]; then
    copy_results "<= 1.5x sqlite3" 1.5 "$utf8"
    walk=$(median <"$work/walk")
    result "  the same by one walk, the former path (ms)" "$walk" "$(median <"$work/peer")" \
      "$(ratio "$walk" "$(median <"$work/peer")")" "(before)" "-"
  else
    result "copy to end, ${rows} rows (ms)" "not built" "$(median <"$work/peer")" "-" "<= 1.5x sqlite3" "FAIL"
  fi
fi

if wants paste; then
  if [ -x "$bin/bench_paste_timer" ] && [ -x "$bin/tableclip" ] && command -v xdotool >/dev/null &&
    command -v xclip >/dev/null; then
    start_display
    config=$(alias_config "$big")
    if [ ! -s "$work/reference.sha256" ]; then
      log "paste: the reference text, from one offscreen copy"
      QT_QPA_PLATFORM=offscreen "$bin/bench_copy_to_end" --aliases "$config/tableclip/aliases.ini" \
        --save "$shm/reference" >/dev/null
      sha256sum <"$shm/reference" | cut -d' ' -f1 >"$work/reference.sha256"
      rm -f "$shm/reference"
    fi
    reference=$(cat "$work/reference.sha256")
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
    bad=$(grep -vcx "$reference" "$work/sha" || true)
    result "pasted text sha256, every paste" "${reference:0:12}" "$(wc -l <"$work/sha") pastes" "-" \
      "all equal" "$([ "$bad" -eq 0 ] && [ -s "$work/sha" ] && echo pass || echo FAIL)"
  else
    result "paste under Xvfb" "not built" "-" "-" "-" "FAIL"
  fi
fi

if wants wayland; then
  . "$root/tests/support/headless_sway.sh"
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
    if [ ! -s "$work/reference.sha256" ] && [ -x "$bin/bench_copy_to_end" ]; then
      log "wayland: the reference text, from one offscreen copy"
      QT_QPA_PLATFORM=offscreen "$bin/bench_copy_to_end" \
        --aliases "$(alias_config "$big")/tableclip/aliases.ini" --save "$shm/reference" >/dev/null
      sha256sum <"$shm/reference" | cut -d' ' -f1 >"$work/reference.sha256"
      rm -f "$shm/reference"
    fi
    reference=$(cat "$work/reference.sha256" 2>/dev/null || true)
    : >"$work/wl-ours" >"$work/wl-peer" >"$work/wl-sha" >"$work/click-slow" >"$work/click-idle"
    # The compositor runs as nobody when we are root: it must reach its directory.
    chmod 711 "$work"
    (
      pids=()
      trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done; wait' EXIT
      mkdir "$work/sway"
      start_headless_sway "$work/sway" "$bin/virtual_pointer" || exit 1
      # ours: exactly our two types; the peer's wl-copy offers more.
      ours_owns() { [ "$(wl-paste -l 2>/dev/null | sort | tr '\n' ' ')" = 'text/plain text/plain;charset=utf-8 ' ]; }
      until_true() { for _ in $(seq 1200); do "$@" && return 0; sleep 0.05; done; return 1; }
      start() {
        XDG_CONFIG_HOME=$1 LC_ALL=C.UTF-8 "$bin/tableclip" >"$work/tableclip.log" 2>&1 &
        pids+=($!)
        until_true sh -c "swaymsg -t get_tree | grep -q '\"name\": \"$caption\"'" || exit 1
        sleep 1
      }
      copy_all() {
        wl-copy marker
        wtype -M ctrl -k Home -m ctrl
        wtype -M ctrl -M shift -k c -m shift -m ctrl
        until_true ours_owns
      }
      start "$(alias_config "$big")"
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
      kill "${pids[-1]}"
      wait "${pids[-1]}" 2>/dev/null || true
      # The window's answer to a click, with and without a slow paste of a large copy.
      start "$(alias_config "$wide")"
      origin=($(swaymsg -t get_tree | python3 "$root/tests/support/sway_window_origin.py" "$caption"))
      row3=$(sqlite3 "$wide/customer.db" "SELECT CustNo || char(9) || '\"' || Company || '\"' || char(9) || Notes FROM customer WHERE CustNo = 3")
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
      touch "$work/wl-done"
    ) || true
    [ -e "$work/wl-done" ] || log "wayland: the compositor or the program failed: $(tail -3 "$work/tableclip.log" 2>/dev/null)"
    o=$(median <"$work/wl-ours")
    p=$(median <"$work/wl-peer")
    r=$(ratio "$o" "$p")
    result "whole paste by wl-paste, sway (ms)" "$o" "$p" "$r" "<= 1.2x wl-copy" "$(at_most "$r" 1.2)"
    if [ -n "$reference" ] && [ -s "$work/wl-sha" ]; then
      bad=$(grep -vcx "$reference" "$work/wl-sha" || true)
      result "wl-paste sha256, every paste" "${reference:0:12}" "$(wc -l <"$work/wl-sha") pastes" "-" \
        "all equal" "$([ "$bad" -eq 0 ] && echo pass || echo FAIL)"
    fi
    o=$(median <"$work/click-slow")
    p=$(median <"$work/click-idle")
    r=$(ratio "$o" "$p")
    result "click during a slow 200 MB paste (ms)" "$o" "$p" "$r" "<= 2x idle" "$(at_most "$r" 2)"
  fi
fi

if wants open; then
  if [ -x "$bin/bench_open_timer" ] && [ -x "$bin/tableclip" ]; then
    log "open: $rows against 1000 rows under Xvfb, $runs runs each, alternating"
    # The scroll bar (the window's right 16 pixels) changes once more when the background
    # count arrives, after the rows are shown: the jump figure reports that time.
    open_figure "$(alias_config "$big")" "$(alias_config "$small")" --ignore-right 16
    rb=$(median_mib <"$work/rss-big")
    rs=$(median_mib <"$work/rss-small")
    d=$(awk -v a="$rb" -v b="$rs" 'BEGIN { printf "%+.1f", a - b }')
    result "RSS after open, ${rows} vs 1000 rows (MiB)" "$rb" "$rs" "$d MiB" "<= +64 MiB" "$(at_most "$d" 64)"
  else
    result "open to window shown (ms)" "not built" "-" "-" "<= 1.1x" "FAIL"
  fi
fi

if wants row; then
  if [ -x "$bin/bench_current_record" ]; then
    log "current-row copies: $rows against 10 rows"
    big_config=$(alias_config "$big")
    tiny_config=$(alias_config "$tiny")
    # Each side in its own process (the data set of the other table is not around), the
    # two sides alternating, one process per side and round; a figure is the median of
    # the rounds' medians, so that a busy moment of the machine hits both sides alike.
    for round in $(seq "$runs"); do
      for side in big tiny; do
        config_var=${side}_config
        far=500000
        [ $side = tiny ] && far=5
        "$bin/bench_current_record" --aliases "${!config_var}/tableclip/aliases.ini" --far $far \
          --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
          --benchmark_format=csv 2>/dev/null | grep '_median"' >>"$work/row-$side.csv"
      done
    done
    # name_median,iterations,real_time,cpu_time,time_unit,...
    for name in $(cut -d, -f1 "$work/row-big.csv" | tr -d '"' | sed 's/_median$//' | sort -u); do
      ob=$(grep "^\"$name""_median\"" "$work/row-big.csv" | cut -d, -f3 | median)
      os=$(grep "^\"$name""_median\"" "$work/row-tiny.csv" | cut -d, -f3 | median)
      unit=$(grep -m1 "^\"$name""_median\"" "$work/row-big.csv" | cut -d, -f5 | tr -d '"')
      r=$(ratio "$ob" "$os")
      result "$name, ${rows} vs 10 rows ($unit)" "$(printf '%.2f' "$ob")" "$(printf '%.2f' "$os")" \
        "$r" "~1.0 (<= 1.5x)" "$(at_most "$r" 1.5)"
    done
  else
    result "current-row copies" "not built" "-" "-" "~1.0" "FAIL"
  fi
fi

if wants jump; then
  if [ -x "$bin/bench_jump" ]; then
    log "jumps: $rows against 1000 rows, $runs runs each, alternating"
    big_config=$(alias_config "$big")
    small_config=$(alias_config "$small")
    small_count=$(sqlite3 -batch "$small/customer.db" 'select count(*) from customer')
    jump_once() {
      QT_QPA_PLATFORM=offscreen "$bin/bench_jump" --aliases "$1/tableclip/aliases.ini" --count "$2"
    }
    : >"$work/jump-big" >"$work/jump-small"
    for ((i = 1; i <= runs; i++)); do
      line=$(jump_once "$big_config" "$count") || echo "   big $i failed: $line" >&2
      echo "   big $i: $line" >&2
      echo "$line" >>"$work/jump-big"
      line=$(jump_once "$small_config" "$small_count") || echo "   small $i failed: $line" >&2
      echo "   small $i: $line" >&2
      echo "$line" >>"$work/jump-small"
    done
    # jump_median SIDE KEY: the median of KEY over the side's runs that measured it.
    jump_median() {
      while read -r l; do field "$2" "$l"; done <"$work/jump-$1" | { grep -v nan || true; } | median
    }
    bad=$(grep -vc 'ok=yes' "$work/jump-big" || true)
    for jump in thumb_end thumb_middle ctrl_end; do
      ob=$(jump_median big "${jump}_ms")
      os=$(jump_median small "${jump}_ms")
      pass=$(at_most "$ob" 200)
      [ "$bad" -eq 0 ] || pass=FAIL
      result "jump $jump, ${rows} vs 1000 rows (ms)" "$ob" "$os" "$(ratio "$ob" "$os")" "<= 200 ms" "$pass"
    done
    cb=$(jump_median big count_ms)
    cs=$(jump_median small count_ms)
    result "record count known after open, ${rows} vs 1000 rows (ms)" "$cb" "$cs" "$(ratio "$cb" "$cs")" "-" "-"
  else
    result "jumps" "not built" "-" "-" "<= 200 ms" "FAIL"
  fi
fi

if wants profile; then
  if [ -x "$bin/bench_copy_to_end" ] && command -v valgrind >/dev/null; then
    log "profile: callgrind, the copy to the end of 100000 rows"
    mid=$(table 100000)
    config=$(alias_config "$mid")
    # Instructions are counted for the click alone; the set-up and the check are left out.
    QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
      '--toggle-collect=tableclip::SpeedButton2Click(tableclip::GridView&, tableclip::Clipboard&, tableclip::Progress&*' \
      "$bin/bench_copy_to_end" \
      --aliases "$config/tableclip/aliases.ini" --grid plain >/dev/null 2>"$work/callgrind.log"
    # Names only: the file prefix, the library and the parameter lists are dropped.
    for mode in yes no; do
      echo "-- callgrind, the click on 100000 rows, $([ $mode = yes ] && echo inclusive || echo self):"
      callgrind_annotate --inclusive=$mode "$work/callgrind.out" 2>/dev/null |
        grep -E '^ *[0-9,]+ +\(' | grep -v 'PROGRAM TOTALS' |
        { [ $mode = yes ] && grep -v '(100.0%)' || cat; } | head -20 |
        sed -E 's/ \[[^]]*\]$//; s/(%\)) +(\?\?\?|[.\/][^ :]*):/\1  /;
                s/\(anonymous namespace\)/{anon}/g; s/(%\)  [^(]*)\(.*$/\1/;
                s/\[abi:cxx11\]//; s/\{anon\}/(anonymous namespace)/g'
    done
  else
    log "profile: needs bench_copy_to_end and valgrind"
  fi
fi

summary
