# Sourced by scripts/bench.sh: the row figure, SpeedButton1Click / SpeedButton3Click on
# the large table against the 10-row table, at the first record and at record 500000.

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
