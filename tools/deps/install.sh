# Sourced by dev.sh and tools/bench.sh, from the top of the tree.
# install_missing LIST...: installs the Debian packages of tools/deps/LIST.txt that are missing.

packages() { # the package lists named, comments stripped
    local f
    for f in "$@"; do [ -f "tools/deps/$f.txt" ] && grep -vE '^\s*(#|$)' "tools/deps/$f.txt"; done | sort -u
}

install_missing() {
    local missing=() p
    for p in $(packages "$@"); do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}
