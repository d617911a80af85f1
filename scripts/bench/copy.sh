# Sourced by scripts/bench.sh: the copy figure.
#   copy      SpeedButton2Click from the first record of the large table, the whole click
#             with the real Qt clipboard (offscreen platform), against the sqlite3 shell
#             on the same file: sqlite3 -batch -tabs customer.db 'select * from customer';
#             and the same copy on one thread (the single walk, the former path), for
#             the before figure of the same run
#   complete  records in the copied text (CR LF outside quotes) against the table's count
#   memory    the copying process's peak RSS (VmHWM) against the copied text's UTF-8 size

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
if [ $have_ours = yes ]; then reference_sha256 "" --expect "$count" >/dev/null; fi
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
