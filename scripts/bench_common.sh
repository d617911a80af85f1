# Sourced by scripts/bench.sh, bench_postgresql.sh, bench_odbc.sh and bench_windows.sh:
# the settings they take from the environment (RUNS, ROWS, ONLY, BENCH_BUILD_DIR), the
# work files, the build of the benchmark programs, the generated tables, the Xvfb display,
# the summary table and the figures they measure alike. The sourcing script sets only_default (the figures
# it runs when ONLY is unset) first and may define extra_cleanup, run on exit.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
data=$build/bench-data
runs=${RUNS:-7}
rows=${ROWS:-1000000}
only=${ONLY:-$only_default}
bin=$build/bin
caption='データをクリップボードへコピー'
results=$(mktemp)
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  ! declare -F extra_cleanup >/dev/null || extra_cleanup
  rm -rf "$work" "$results"
}
trap cleanup EXIT
# Qt wants a private runtime directory; without one it warns on every start.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
[ "$runs" -ge 5 ] || { echo "RUNS must be at least 5" >&2; exit 2; }

log() { echo "== $*" >&2; }
now_ns() { date +%s%N; }
# ms_of COMMAND...: how long the command took, in milliseconds with one decimal.
ms_of() {
  local t0 t1
  t0=$(now_ns)
  "$@"
  t1=$(now_ns)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) / 1e6 }'
}
median() { sort -g | awk '{ a[NR] = $1 } END { if (NR == 0) print "nan";
  else if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
# median_mib: the median of the KiB figures on stdin, in MiB with one decimal.
median_mib() { awk '{ print $1 / 1024 }' | median | xargs printf '%.1f'; }
# result NAME OURS PEER RATIO TARGET PASS(yes/no/-)
result() { printf '%s|%s|%s|%s|%s|%s\n' "$@" >>"$results"; }
# ratio A B: A / B with three decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 == 0) print "nan"; else printf "%.3f", a / b }'; }
# at_most VALUE LIMIT: "pass" or "FAIL".
at_most() { awk -v v="$1" -v l="$2" 'BEGIN { print (v != "nan" && v + 0 <= l + 0) ? "pass" : "FAIL" }'; }
# field KEY LINE: the value of key=value in a line of a bench program's output.
field() { tr ' ' '\n' <<<"$2" | sed -n "s/^$1=//p"; }
wants() { [[ " $only " == *" $1 "* ]]; }

# configure_bench: the Release configuration with the benchmarks, in $build.
configure_bench() {
  log "building in $build (Release)"
  mkdir -p "$bin"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTABLECLIP_BENCH=ON \
    >"$work/configure.log" 2>&1 || { tail -20 "$work/configure.log" >&2; return 1; }
}
# build_bench_target TARGET: builds one target (on at most 8 cores: the machine may be
# shared); on failure shows the end of its log.
build_bench_target() {
  cmake --build "$build" -j "$(($(nproc) < 8 ? $(nproc) : 8))" --target "$1" \
    >"$work/build-$1.log" 2>&1 || { tail -20 "$work/build-$1.log" >&2; return 1; }
}

# table ROWS: the directory holding the generated customer.db of ROWS rows.
table() {
  local dir=$data/rows-$1
  if [ ! -f "$dir/customer.db" ]; then
    log "generating $1 rows"
    "$bin/bench_gen_customer" "$dir" "$1" >&2
  fi
  echo "$dir"
}
# start_display: an Xvfb of our own, once, as $DISPLAY.
start_display() {
  [ -n "$xvfb_pid" ] && return
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.05; done
  export DISPLAY=:$(cat "$work/display")
}
# alias_config DIR: an XDG_CONFIG_HOME whose tableclip/aliases.ini maps DBDEMOS to the
# table file directory DIR.
alias_config() {
  local home
  home=$work/config-$(basename "$1")
  mkdir -p "$home/tableclip"
  printf '[DBDEMOS]\npath = %s\n' "$1" >"$home/tableclip/aliases.ini"
  echo "$home"
}

# copy_run LINE: the figures of one run of bench_copy_to_end, added to $work/ours, hwm
# and complete.
copy_run() {
  field click_ms "$1" >>"$work/ours"
  field hwm_kib "$1" >>"$work/hwm"
  field complete "$1" >>"$work/complete"
}
# copy_results TARGET LIMIT UTF8_BYTES [MEMORY_LIMIT]: the copy to the end against the peer
# ($work/peer), the complete copies of $count records and the peak RSS against the text
# (at most MEMORY_LIMIT times it, default 3); leaves that RSS in $hwm_mib.
copy_results() {
  local peer ours r bad utf8_mib memory_limit=${4:-3}
  peer=$(median <"$work/peer")
  ours=$(median <"$work/ours")
  r=$(ratio "$ours" "$peer")
  result "copy to end, ${rows} rows (ms)" "$ours" "$peer" "$r" "$1" "$(at_most "$r" "$2")"
  bad=$(grep -vc '^yes$' "$work/complete" || true)
  result "complete copies (records)" "$count" "$count" "-" "all, every run" \
    "$([ "$bad" -eq 0 ] && echo pass || echo FAIL)"
  hwm_mib=$(median_mib <"$work/hwm")
  utf8_mib=$(awk -v b="$3" 'BEGIN { printf "%.1f", b / 1048576 }')
  r=$(ratio "$hwm_mib" "$utf8_mib")
  result "peak RSS of copy vs UTF-8 text (MiB)" "$hwm_mib" "$utf8_mib" "$r" "<= ${memory_limit}x text" \
    "$(at_most "$r" "$memory_limit")"
}

# exact_copy: "pass" when the copy from the server ($work/server.txt) is the table file's
# ($work/file.txt) byte for byte, else "FAIL" with the first record that differs shown
# from both sides.
exact_copy() {
  local line_no f
  if cmp -s "$work/server.txt" "$work/file.txt"; then
    echo pass
    return
  fi
  line_no=$( (cmp "$work/server.txt" "$work/file.txt" 2>/dev/null || true) |
    sed -n 's/.* line \([0-9]*\)$/\1/p')
  for f in server file; do
    [ -n "$line_no" ] && echo "   $f, line $line_no: $(sed -n "${line_no}p" "$work/$f.txt" | cat -A | cut -c1-300)" >&2
  done
  echo FAIL
}
# copy_rounds: one peer_once to warm the cache, then $runs runs of ours_once (the sourcing
# script's; the first with --utf8, its text's UTF-8 size into $utf8) alternating with
# peer_once timed; the figures into $work/ours, peer, hwm and complete.
copy_rounds() {
  local i line peer_ms
  local -a extra
  peer_once
  : >"$work/ours" >"$work/peer" >"$work/hwm" >"$work/complete"
  utf8=""
  for ((i = 1; i <= runs; i++)); do
    extra=()
    [ -z "$utf8" ] && extra=(--utf8)
    line=$(ours_once "${extra[@]}" || true)
    echo "   ours $i: $line" >&2
    copy_run "$line"
    [ -z "$utf8" ] && utf8=$(field utf8_bytes "$line")
    peer_ms=$(ms_of peer_once)
    echo "   peer $i: $peer_ms ms" >&2
    echo "$peer_ms" >>"$work/peer"
  done
}

# open_figure BIG_CONFIG SMALL_CONFIG [bench_open_timer options]: tableclip under Xvfb,
# from spawn to its window showing its first rows, the two configurations alternating
# after a warm-up of each; each run's shown_ms and rss_kib go to $work/open-big,
# open-small, rss-big and rss-small.
open_figure() {
  local -A config=([big]=$1 [small]=$2)
  shift 2
  local side i line ob os r
  open_once() {
    env -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$1" \
      "$bin/bench_open_timer" --caption "$caption" "${@:2}" -- "$bin/tableclip"
  }
  start_display
  open_once "${config[big]}" "$@" >/dev/null
  open_once "${config[small]}" "$@" >/dev/null
  : >"$work/open-big" >"$work/open-small" >"$work/rss-big" >"$work/rss-small"
  for ((i = 1; i <= runs; i++)); do
    for side in big small; do
      line=$(open_once "${config[$side]}" "$@")
      echo "   $side $i: $line" >&2
      field shown_ms "$line" >>"$work/open-$side"
      field rss_kib "$line" >>"$work/rss-$side"
    done
  done
  ob=$(median <"$work/open-big")
  os=$(median <"$work/open-small")
  r=$(ratio "$ob" "$os")
  result "open to window shown, ${rows} vs 1000 rows (ms)" "$ob" "$os" "$r" "<= 1.1x" "$(at_most "$r" 1.1)"
}

# summary: the table of the figures; fails when one of them failed.
summary() {
  if [ -s "$results" ]; then
    echo
    {
      echo "figure|ours|peer/reference|ratio|target|result"
      cat "$results"
    } | column -t -s '|'
  fi
  ! grep -q '|FAIL$' "$results"
}
