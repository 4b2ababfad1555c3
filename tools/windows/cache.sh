# Sourced by qt.sh and sqlite.sh: the cache both keep their builds in, one lock per key, a run
# folder of its own, and Debian's source package fetched without touching the machine's apt sources.
# The caller sets `name` (e.g. qt-win64) and `key` first; this file is part of every key.
cache=${ROZOVUV_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/rozovuvivod}
mkdir -p "$cache"

say() { echo "$name: $*" >&2; }

# Prints the prefix and ends the script when a finished build of this key is there.
take_cached() {
    if [ -f "$prefix/.complete" ]; then
        say "cached: $prefix"
        echo "$prefix"
        exit 0
    fi
}

# Several runs may want the same build at once (two checkouts testing, CI beside a developer): one
# lock per key serialises them, the second waits and then takes the first one's result. Holding the
# lock, any run folder of this key is a leftover of a run that was killed. Sets `run` and `log`.
lock_and_begin() {
    exec 9>"$cache/$name-$key.lock"
    if ! flock -n 9; then
        say "another run is building this key; waiting for it"
        flock 9
    fi
    take_cached
    rm -rf "$cache/run-$name-$key".*
    run=$(mktemp -d "$cache/run-$name-$key.XXXXXX")
    trap 'rm -rf "$run"' EXIT
    log=$cache/$name-$key.$(date +%Y%m%d-%H%M%S).$$.log
}

# The source package, through a sources list of this run's own whose entries are the machine's
# Debian ones as deb-src. Prints the unpacked tree.
fetch_source() { # package version
    local apt=$run/apt dir=$run/src codename
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$dir"
    apt-cache policy | awk -v c="$codename" '$4 == "amd64" && $5 == "Packages" && $3 ~ "^" c "[^/]*/main$" {
            split($3, s, "/"); print "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] " $2 " " s[1] " main"
        }' | sort -u >"$apt/sources.list"
    [ -s "$apt/sources.list" ] || { say "no Debian entry in the machine's apt sources"; return 1; }
    local aptopts=(-o Dir::Etc::sourcelist="$apt/sources.list" -o Dir::Etc::sourceparts=-
        -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o APT::Get::List-Cleanup=0)
    say "fetching the $1 source $2"
    apt-get "${aptopts[@]}" update -q >&2
    (cd "$dir" && apt-get "${aptopts[@]}" source -q "$1=$2" >&2)
    local src
    src=$(find "$dir" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -1)
    [ -n "$src" ] || { say "no unpacked source in $dir"; return 1; }
    echo "$src"
}

# The finished install, staged under $1, renamed into place in one step.
finish() { # stage description
    echo "$2" >"$1/.complete"
    rm -rf "$prefix"
    mv "$1" "$prefix"
    say "built in $(cat "$prefix/.complete")"
    echo "$prefix"
}
