#!/usr/bin/env bash
# Every ctest test again, built with clang under AddressSanitizer and UndefinedBehaviorSanitizer,
# in a build tree of its own beside the normal one. The tree is kept, so the second run only
# rebuilds what changed.
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$PWD
build=${BUILD_DIR:-$top/build}-asan
jobs=${JOBS:-$(nproc)}
cxx=${SANITIZER_CXX:-clang++-14}

flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$build" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" \
        -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
fi
cmake --build "$build" -j "$jobs"

# Qt and the system libraries are not instrumented; only our own code is checked. Leaks count too.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
symbolizer=$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer

ctest --test-dir "$build" --output-on-failure -j "$jobs"
