# Sourced by scripts/bench.sh: the open figure, tableclip under Xvfb, from spawn to its
# window showing its first rows (the window's image, but for its scroll bar, read until it
# stops changing), 1M against 1K rows; and its RSS once the window is up.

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
