#!/usr/bin/env bash
# Prints the prefix of a Qt for 64-bit Windows, cross-built from Debian's own qtbase source with
# mingw-w64, building it first unless the cache already has one made from the same inputs.
#   tools/windows/qt.sh            the prefix (stdout); progress on stderr, the build's log in the cache
# QT_JOBS sets the build's parallel jobs (default 6). The cache is ${XDG_CACHE_HOME:-~/.cache}/rozovuvivod.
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
key=$( { echo "qtbase $host_version"; echo "compiler $compiler"; echo "$options"; cat "$toolchain"; } |
    sha256sum | cut -c1-12)
prefix=$cache/qt-win64-$key
if [ -f "$prefix/.complete" ]; then
    say "cached: $prefix"
    echo "$prefix"
    exit 0
fi

# The source package, through a sources list of our own: the machine's apt sources stay as they
# are. Its entries are the machine's Debian ones, as deb-src.
fetch_source() { # dir
    local apt=$cache/apt dir=$1 codename
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
    apt-cache policy | awk -v c="$codename" '$4 == "amd64" && $5 == "Packages" && $3 ~ "^" c "[^/]*/main$" {
            split($3, s, "/"); print "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] " $2 " " s[1] " main"
        }' | sort -u >"$apt/sources.list"
    [ -s "$apt/sources.list" ] || { say "no Debian entry in the machine's apt sources"; return 1; }
    local aptopts=(-o Dir::Etc::sourcelist="$apt/sources.list" -o Dir::Etc::sourceparts=-
        -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o APT::Get::List-Cleanup=0)
    apt-get "${aptopts[@]}" update -q >&2
    rm -rf "$dir.tmp" && mkdir -p "$dir.tmp"
    (cd "$dir.tmp" && apt-get "${aptopts[@]}" source -q "qt6-base=$host_version" >&2)
    mv "$dir.tmp" "$dir"
}

src_root=$cache/src/qt6-base_$host_version
if [ ! -d "$src_root" ]; then
    say "fetching the qtbase source $host_version"
    fetch_source "$src_root"
fi
src=$(find "$src_root" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -1)
[ -n "$src" ] || { say "no unpacked source in $src_root"; exit 1; }

build=$cache/build-qt-win64-$key
log=$cache/qt-win64-$key.log
say "building Qt for Windows into $prefix ($jobs jobs, log $log)"
rm -rf "$build" "$prefix"
start=$(date +%s)
{
    # shellcheck disable=SC2086 # one option per word
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_INSTALL_PREFIX="$prefix" $options &&
        cmake --build "$build" -j "$jobs" &&
        cmake --install "$build"
} >"$log" 2>&1 || { say "the Qt build failed; the end of $log:"; tail -30 "$log" >&2; exit 1; }
echo "$((($(date +%s) - start))) s with $jobs jobs, $host_version, $compiler" >"$prefix/.complete"
rm -rf "$build"
say "built in $(cat "$prefix/.complete")"
echo "$prefix"
