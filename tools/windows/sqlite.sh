#!/usr/bin/env bash
# Prints the prefix of an SQLite for 64-bit Windows (static library and headers), built from
# Debian's own sqlite3 source package with mingw-w64, building it first unless the cache already
# has one made from the same inputs.
#   tools/windows/sqlite.sh        the prefix (stdout); progress on stderr, the build's log in the cache
# The cache, its locks and the source fetch are qt.sh's (tools/windows/cache.sh).
#
# The source tree makes its one-file form (sqlite3.c) with host tools (lemon, tclsh), so that step
# runs natively; only that one C file is compiled for Windows.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
name=sqlite-win64

# The same SQLite as the Linux build links: the version of the machine's libsqlite3-dev.
version=$(dpkg-query -W -f='${source:Version}' libsqlite3-dev)
cc=x86_64-w64-mingw32-gcc-posix
compiler=$($cc -dumpfullversion)-$(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix)
# The compile-time options: threads, no extension loading (nothing here loads any).
defines="-DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_DEFAULT_FOREIGN_KEYS=0"
key=$( { echo "sqlite3 $version"; echo "compiler $compiler"; echo "$defines"; cat "$0" "$here/cache.sh"; } |
    sha256sum | cut -c1-12)
# shellcheck source=tools/windows/cache.sh
. "$here/cache.sh"
prefix=$cache/$name-$key

take_cached
lock_and_begin
src=$(fetch_source sqlite3 "$version")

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
finish "$stage" "$((($(date +%s) - start))) s, $version, $compiler"
