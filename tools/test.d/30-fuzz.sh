#!/usr/bin/env bash
# The libFuzzer targets in fuzz/, each for a short run from its committed seed corpus; any crash,
# sanitizer report, leak or broken invariant fails the suite. The build tree and the corpus the
# runs grow are kept beside the normal build, so later runs rebuild little and start further on.
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$PWD
tree=${BUILD_DIR:-$top/build}-fuzz
jobs=${JOBS:-$(nproc)}
cxx=${FUZZ_CXX:-clang++-14}
seconds=${FUZZ_SECONDS:-25}

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
if [ ! -f "$tree/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$tree" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_CXX_FLAGS="$flags" \
        -DROZOVUV_FUZZ=ON -DROZOVUV_WITH_FTDI=OFF >/dev/null
fi
cmake --build "$tree" -j "$jobs" --target fuzzers

symbolizer=$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Scratch files (the settings target writes an INI file per input) go to memory when it can:
# on a disk every save's fsync costs milliseconds.
scratch=$(mktemp -d "$( [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/rozovuv-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

failed=0
for seeds in "$top"/fuzz/corpus/*/; do
    name=$(basename "$seeds")
    work=$tree/fuzz-corpus/$name
    artifacts=$tree/fuzz-artifacts
    mkdir -p "$work" "$artifacts"
    log=$tree/fuzz-$name.log
    # fuzz/<name>.options: extra libFuzzer flags of that target, with the reason beside them.
    extra=()
    [ -f "$top/fuzz/$name.options" ] && read -r -a extra < <(grep -v '^#' "$top/fuzz/$name.options")
    # New inputs go to the work corpus; the committed seeds are only read.
    if TMPDIR=$scratch "$tree/bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$artifacts/$name-" "${extra[@]}" "$work" "$seeds" \
        >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        cover=$(grep -o 'cov: [0-9]*' "$log" | tail -1 || true)
        echo "$name: ${runs:-?} runs in ${seconds} s, ${cover:-cov: ?}, corpus $(ls "$work" | wc -l) files"
    else
        failed=1
        echo "$name: FAILED"
        grep -E 'ERROR|invariant broken|runtime error|SUMMARY|Test unit written' "$log" | head -20
        echo "  (full log: $log)"
    fi
done
exit "$failed"
