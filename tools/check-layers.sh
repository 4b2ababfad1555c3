#!/usr/bin/env bash
# The layers run one way: link -> poll -> session (app/) -> window | cli. Fails, naming each
# offending line, when a file under link/ or poll/ includes a header of window/, app/ or cli/,
# one under link/ includes sim/ or poll/, or the session's own files in app/ include window/.
#   tools/check-layers.sh [TREE]     check TREE (default: the tree this script is in)
#   tools/check-layers.sh --self-test  plant a violation of each rule in a scratch tree, expect
#                                      every one to be caught, and a clean tree to pass
set -euo pipefail

check() { # tree
    local tree=$1 found=0
    rule() { # folder[:name-glob] forbidden-prefixes...
        local folder=${1%%:*} glob='*'
        [ "$1" != "$folder" ] && glob=${1#*:}
        shift
        [ -d "$tree/$folder" ] || return 0
        local pattern
        pattern=$(printf '%s|' "$@")
        pattern=${pattern%|}
        local hits
        hits=$(find "$tree/$folder" -type f -name "$glob" \( -name '*.h' -o -name '*.cpp' \) \
            -exec grep -nHE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($pattern)/" {} + \
            || true)
        if [ -n "$hits" ]; then
            printf '%s\n' "$hits" | sed "s|^$tree/||; s|^|layer violation: |" >&2
            found=1
        fi
    }
    rule link window app cli sim poll
    rule poll window app cli
    local f
    for f in session adapter_factory diagnostics termination; do
        rule "app:$f*" window cli
    done
    return $found
}

self_test() {
    local scratch
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' RETURN
    mkdir -p "$scratch/link" "$scratch/poll" "$scratch/window" "$scratch/app"
    echo '#include "link/adapter.h"' >"$scratch/poll/ok.cpp"
    echo '#include "poll/run.h"' >"$scratch/window/ok.cpp"
    echo '#include "window/Unit1.h"' >"$scratch/app/main.cpp"
    check "$scratch" || { echo "self-test: a clean tree was refused" >&2; return 1; }
    local planted
    for planted in 'link/a.h:#include "window/controls.h"' 'link/b.cpp:#include "sim/sim_adapter.h"' \
        'link/c.cpp:#  include <app/session.h>' 'poll/d.cpp:#include "window/form_view.h"' \
        'poll/e.h:#include "app/session.h"' 'app/session_host.cpp:#include "window/Unit1.h"'; do
        local file=${planted%%:*} line=${planted#*:}
        echo "$line" >"$scratch/$file"
        if check "$scratch" 2>/dev/null; then
            echo "self-test: not caught: $file: $line" >&2
            return 1
        fi
        rm "$scratch/$file"
    done
    echo "self-test: every planted violation caught"
}

if [ "${1:-}" = --self-test ]; then
    self_test
else
    check "${1:-$(cd "$(dirname "$0")/.." && pwd)}" && echo "layers: clean"
fi
