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
# Figures (times are medians of alternating runs, warm cache), each taken by the file of
# its name in scripts/bench/, which says what it measures against what; ONLY takes copy,
# paste, wayland, open, row, jump and profile; copy brings complete and memory with it,
# paste and wayland all their own:
#   copy      SpeedButton2Click to the end of the large table against the sqlite3 shell
#   paste     that copy under Xvfb as another program sees it, pasted by xclip -o
#   wayland   that copy on a headless sway, pasted by wl-paste; a click during a slow paste
#   open      tableclip under Xvfb, from spawn to its first rows, 1M against 1K rows
#   row       SpeedButton1Click / SpeedButton3Click, large against 10-row table
#   jump      the grid jumping far on a freshly opened query, within 200 ms
#   profile   where the copy's instructions go, by callgrind
set -euo pipefail

only_default="copy paste wayland open row jump"
here=$(dirname "$0")
. "$here/bench_common.sh"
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

# reference_sha256 LOG_PREFIX [bench_copy_to_end options]: the sha256 of the large table's
# text as one offscreen copy gives it, against which every paste is checked; taken once
# (the copy figure's warm-up takes it when copy runs), logged under LOG_PREFIX unless that
# is empty. Prints nothing when the copy cannot be taken.
reference_sha256() {
  if [ ! -s "$work/reference.sha256" ] && [ -x "$bin/bench_copy_to_end" ]; then
    [ -z "$1" ] || log "$1: the reference text, from one offscreen copy"
    QT_QPA_PLATFORM=offscreen "$bin/bench_copy_to_end" \
      --aliases "$(alias_config "$big")/tableclip/aliases.ini" "${@:2}" --save "$shm/reference" \
      >/dev/null && sha256sum <"$shm/reference" | cut -d' ' -f1 >"$work/reference.sha256"
    rm -f "$shm/reference"
  fi
  cat "$work/reference.sha256" 2>/dev/null || true
}
# reference_result NAME SHA_FILE REFERENCE: whether every sha256 in SHA_FILE, one a paste,
# is REFERENCE.
reference_result() {
  local bad
  bad=$(grep -vcx "$3" "$2" || true)
  result "$1" "${3:0:12}" "$(wc -l <"$2") pastes" "-" "all equal" \
    "$([ "$bad" -eq 0 ] && [ -s "$2" ] && echo pass || echo FAIL)"
}

for figure in copy paste wayland open row jump profile; do
  if wants "$figure"; then . "$here/bench/$figure.sh"; fi
done

summary
