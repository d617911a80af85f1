# Sourced by test-sanitized.sh and fuzz.sh: how a build under AddressSanitizer (with
# LeakSanitizer) and UndefinedBehaviorSanitizer is configured with clang, and the options
# its programs run with. Expects $root, the repository.

sanitize_flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

# Leaks of the libraries we use are suppressed in one file; any other finding stops the
# program with an error, so that the test it shows in fails.
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan_suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
if symbolizer=$(command -v llvm-symbolizer || ls /usr/lib/llvm-*/bin/llvm-symbolizer 2>/dev/null | tail -1); then
  [ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"
fi

# configure_sanitized BUILD_DIR [EXTRA_FLAGS [CMAKE_ARGS...]]: an optimized build with
# debug information, so that the tests run at a fair speed and reports name lines.
configure_sanitized() {
  local build=$1 extra=${2:-}
  shift 2 || shift $#
  # C too (the keeper's generated protocol code): one compiler's runtime for the whole.
  cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DCMAKE_CXX_FLAGS="$sanitize_flags $extra" -DCMAKE_C_FLAGS="$sanitize_flags $extra" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitize_flags $extra -fuse-ld=lld" \
    -DCMAKE_SHARED_LINKER_FLAGS="$sanitize_flags $extra -fuse-ld=lld" "$@" >/dev/null
}
