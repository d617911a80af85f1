# Sourced by scripts/bench.sh: the profile figure (not run by default), where the copy's
# instructions go: the click alone on 100,000 rows, inclusive and self, by callgrind.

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
