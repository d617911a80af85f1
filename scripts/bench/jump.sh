# Sourced by scripts/bench.sh: the jump figure, the grid (offscreen) jumping far on a
# freshly opened query whose count is known: thumb dragged to the bottom and to the
# middle, Ctrl+End; from the input to the grid having drawn the rows; each within 200 ms,
# reported against the same jump on the 1,000-row table.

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
