#!/usr/bin/env bash
# Prints the prefix of an SQLite for 64-bit Windows (static library and headers), built from
# Debian's own sqlite3 source package with mingw-w64, building it first unless the cache already
# has one made from the same inputs.
#   tools/windows/sqlite.sh        the prefix (stdout); progress on stderr, the build's log in the cache
# The cache is ${XDG_CACHE_HOME:-~/.cache}/rozovuvivod, shared with tools/windows/qt.sh.
#
# The source tree makes its one-file form (sqlite3.c) with host tools (lemon, tclsh), so that step
# runs natively; only that one C file is compiled for Windows. One lock per cache key: a second
# run waits and takes the first one's result; the finished prefix is renamed into place.
set -euo pipefail
cache=${ROZOVUV_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/rozovuvivod}
mkdir -p "$cache"

say() { echo "sqlite-win64: $*" >&2; }

# The same SQLite as the Linux build links: the version of the machine's libsqlite3-dev.
version=$(dpkg-query -W -f='${source:Version}' libsqlite3-dev)
cc=x86_64-w64-mingw32-gcc-posix
compiler=$($cc -dumpfullversion)-$(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix)
# The compile-time options: threads, no extension loading (nothing here loads any).
defines="-DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_DEFAULT_FOREIGN_KEYS=0"
key=$( { echo "sqlite3 $version"; echo "compiler $compiler"; echo "$defines"; cat "$0"; } |
    sha256sum | cut -c1-12)
prefix=$cache/sqlite-win64-$key

done_already() {
    if [ -f "$prefix/.complete" ]; then
        say "cached: $prefix"
        echo "$prefix"
        exit 0
    fi
}
done_already
exec 9>"$cache/sqlite-win64-$key.lock"
if ! flock -n 9; then
    say "another run is building this SQLite; waiting for it"
    flock 9
fi
done_already

rm -rf "$cache/run-sqlite-win64-$key".*
run=$(mktemp -d "$cache/run-sqlite-win64-$key.XXXXXX")
trap 'rm -rf "$run"' EXIT
log=$cache/sqlite-win64-$key.$(date +%Y%m%d-%H%M%S).$$.log

# The source package through a sources list of our own, as qt.sh fetches qtbase's.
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
    (cd "$dir" && apt-get "${aptopts[@]}" source -q "sqlite3=$version" >&2)
}

say "fetching the sqlite3 source $version"
fetch_source "$run/src"
src=$(find "$run/src" -mindepth 1 -maxdepth 1 -type d -name 'sqlite3-*' | head -1)
[ -n "$src" ] || { say "no unpacked source in $run/src"; exit 1; }

say "building SQLite for Windows into $prefix (log $log)"
start=$(date +%s)
stage=$run/stage
{
    mkdir -p "$run/build" "$stage/include" "$stage/lib" &&
        cd "$run/build" &&
        "$src/configure" --disable-tcl --disable-readline &&
        make sqlite3.c &&
        # shellcheck disable=SC2086 # one define per word
        $cc -O2 $defines -c sqlite3.c -o sqlite3.o &&
        x86_64-w64-mingw32-ar rcs "$stage/lib/libsqlite3.a" sqlite3.o &&
        cp sqlite3.h "$src/src/sqlite3ext.h" "$stage/include/"
} >"$log" 2>&1 || { say "the SQLite build failed; the end of $log:"; tail -30 "$log" >&2; exit 1; }
echo "$((($(date +%s) - start))) s, $version, $compiler" >"$stage/.complete"
rm -rf "$prefix"
mv "$stage" "$prefix"
say "built in $(cat "$prefix/.complete")"
echo "$prefix"
