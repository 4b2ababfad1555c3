#!/usr/bin/env bash
# Prints the prefix of a Qt for 64-bit Windows, cross-built from Debian's own qtbase source with
# mingw-w64, building it first unless the cache already has one made from the same inputs.
#   tools/windows/qt.sh            the prefix (stdout); progress on stderr, the build's log in the cache
# QT_JOBS sets the build's parallel jobs (default 6). The cache is ${XDG_CACHE_HOME:-~/.cache}/rozovuvivod.
# Each run builds in a folder of its own and the finished prefix is renamed into place, so nobody
# ever sees a half-built prefix or another run's build tree (tools/windows/cache.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
jobs=${QT_JOBS:-6}
toolchain=$here/mingw-w64.cmake
options_file=$here/qt-options.txt
name=qt-win64

# The host's Qt supplies moc, rcc and uic, so the source must be the same version as it.
host_version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev-tools)
compiler=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)-$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
options=$(grep -vE '^\s*(#|$)' "$options_file")
# The scripts are part of the key: a change to how Qt is built is a new Qt.
key=$( { echo "qtbase $host_version"; echo "compiler $compiler"; echo "$options"; cat "$toolchain" "$0" "$here/cache.sh"; } |
    sha256sum | cut -c1-12)
# shellcheck source=tools/windows/cache.sh
. "$here/cache.sh"
prefix=$cache/$name-$key

take_cached
lock_and_begin
src=$(fetch_source qt6-base "$host_version")

say "building Qt for Windows into $prefix ($jobs jobs, log $log)"
start=$(date +%s)
{
    # shellcheck disable=SC2086 # one option per word
    cmake -S "$src" -B "$run/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_INSTALL_PREFIX="$prefix" $options &&
        cmake --build "$run/build" -j "$jobs" &&
        DESTDIR="$run/stage" cmake --install "$run/build"
} >"$log" 2>&1 || { say "the Qt build failed; the end of $log:"; tail -30 "$log" >&2; exit 1; }
# Installed under a staging root with the final prefix inside it (Qt's CMake files record the
# prefix); the source goes with the run folder.
finish "$run/stage$prefix" "$((($(date +%s) - start))) s with $jobs jobs, $host_version, $compiler"
