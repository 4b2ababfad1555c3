#!/usr/bin/env bash
# Prints the prefix of a Qt for 64-bit Windows, cross-built from Debian's own qtbase source with
# mingw-w64, building it first unless the cache already has one made from the same inputs.
#   tools/windows/qt.sh            the prefix (stdout); progress on stderr, the build's log in the cache
# QT_JOBS sets the build's parallel jobs (default 6). The cache is ${XDG_CACHE_HOME:-~/.cache}/rozovuvivod.
#
# Several runs may want the same Qt at once (two checkouts testing, CI beside a developer): one lock
# per cache key serialises them, the second waits and then takes the first one's result. Each run
# builds in a folder of its own and the finished prefix is renamed into place, so nobody ever sees a
# half-built prefix or another run's build tree.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${ROZOVUV_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/rozovuvivod}
jobs=${QT_JOBS:-6}
toolchain=$here/mingw-w64.cmake
options_file=$here/qt-options.txt
mkdir -p "$cache"

say() { echo "qt-win64: $*" >&2; }

# The host's Qt supplies moc, rcc and uic, so the source must be the same version as it.
host_version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev-tools)
compiler=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)-$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
options=$(grep -vE '^\s*(#|$)' "$options_file")
# This script is part of the key: a change to how Qt is built is a new Qt.
key=$( { echo "qtbase $host_version"; echo "compiler $compiler"; echo "$options"; cat "$toolchain" "$0"; } |
    sha256sum | cut -c1-12)
prefix=$cache/qt-win64-$key

if [ -f "$prefix/.complete" ]; then
    say "cached: $prefix"
    echo "$prefix"
    exit 0
fi

exec 9>"$cache/qt-win64-$key.lock"
if ! flock -n 9; then
    say "another run is building this Qt; waiting for it"
    flock 9
fi
# The run we waited for may have finished it.
if [ -f "$prefix/.complete" ]; then
    say "cached: $prefix"
    echo "$prefix"
    exit 0
fi

# The source package, through a sources list of our own: the machine's apt sources stay as they
# are. Its entries are the machine's Debian ones, as deb-src. Fetched into a folder of this run's.
fetch_source() { # dir
    local apt=$run/apt dir=$1 codename
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
    apt-cache policy | awk -v c="$codename" '$4 == "amd64" && $5 == "Packages" && $3 ~ "^" c "[^/]*/main$" {
            split($3, s, "/"); print "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] " $2 " " s[1] " main"
        }' | sort -u >"$apt/sources.list"
    [ -s "$apt/sources.list" ] || { say "no Debian entry in the machine's apt sources"; return 1; }
    local aptopts=(-o Dir::Etc::sourcelist="$apt/sources.list" -o Dir::Etc::sourceparts=-
        -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o APT::Get::List-Cleanup=0)
    apt-get "${aptopts[@]}" update -q >&2
    mkdir -p "$dir"
    (cd "$dir" && apt-get "${aptopts[@]}" source -q "qt6-base=$host_version" >&2)
}

# Everything of this build lives in one folder of its own, removed at the end whatever happens;
# only the finished prefix and this run's log stay in the cache.
# Holding the lock, any run folder of this key is a leftover of a run that was killed.
rm -rf "$cache/run-qt-win64-$key".*
run=$(mktemp -d "$cache/run-qt-win64-$key.XXXXXX")
trap 'rm -rf "$run"' EXIT
log=$cache/qt-win64-$key.$(date +%Y%m%d-%H%M%S).$$.log

say "fetching the qtbase source $host_version"
fetch_source "$run/src"
src=$(find "$run/src" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -1)
[ -n "$src" ] || { say "no unpacked source in $run/src"; exit 1; }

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
# prefix), then renamed into place in one step.
echo "$((($(date +%s) - start))) s with $jobs jobs, $host_version, $compiler" >"$run/stage$prefix/.complete"
rm -rf "$prefix"
mv "$run/stage$prefix" "$prefix"
say "built in $(cat "$prefix/.complete")"
echo "$prefix"
