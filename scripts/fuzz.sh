#!/usr/bin/env bash
# Builds the fuzz targets with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# in build-fuzz/ (or $FUZZ_BUILD_DIR) and runs each of them, side by side, for SECONDS
# (default 60) over its seed corpus in tests/fuzz/corpus/. New inputs go to
# build-fuzz/corpus/<target>/, a failing input to build-fuzz/crashes/; add a failing input
# to the seed corpus once the fault is fixed, so that the tests keep trying it.
#   scripts/fuzz.sh [SECONDS] [TARGET...]     targets: local_sql aliases date_time_pattern
#                                             delimited_line number_text utf field_text
# JOBS caps the build's parallel jobs (default: one per core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift $(($# > 0 ? 1 : 0))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(local_sql aliases date_time_pattern delimited_line number_text utf field_text)
"$root/scripts/install-deps.sh" packages.txt packages-test.txt
. "$root/scripts/sanitizers.sh"
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
configure_sanitized "$build" -fsanitize=fuzzer-no-link -DTABLECLIP_FUZZ=ON
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "${targets[@]/%/_fuzz}"

mkdir -p "$build/crashes"
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target"
  dict=()
  [ -f "$root/tests/fuzz/$target.dict" ] && dict=(-dict="$root/tests/fuzz/$target.dict")
  "$build/bin/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/crashes/$target-" "${dict[@]}" \
    "$build/corpus/$target" "$root/tests/fuzz/corpus/$target" >"$build/$target.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    echo "${targets[$i]}: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/${targets[$i]}.log" | grep -o '[0-9]*$') inputs, no fault"
  else
    failed=1
    echo "${targets[$i]}: FAULT, see $build/${targets[$i]}.log"
    grep -A12 -m1 -E 'broken rule|ERROR: |runtime error' "$build/${targets[$i]}.log" || true
  fi
done
exit $failed
