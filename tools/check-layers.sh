#!/usr/bin/env bash
# The layers run one way: link -> poll -> session -> history -> report -> window | cli -> app,
# with sim/ beside the link (it serves the link's adapter interface). Each folder may include its
# own headers and those of the folders below it; the build's include roots refuse the rest too, this
# says it of the tree without a build. Fails, naming each offending line.
#   tools/check-layers.sh [TREE]     check TREE (default: the tree this script is in)
#   tools/check-layers.sh --self-test  plant an upward include in each folder of a scratch tree,
#                                      expect every one to be caught, and a clean tree to pass
set -euo pipefail

# folder: the folders it must not include from
rules=(
    "link: poll sim session history report window cli app"
    "sim: poll session history report window cli app"
    "poll: sim session history report window cli app"
    "session: history report window cli app"
    "history: sim report window cli app"
    "report: sim window cli app"
    "window: cli app"
    "cli: window app"
)

check() { # tree
    local tree=$1 found=0 r folder pattern hits
    for r in "${rules[@]}"; do
        folder=${r%%:*}
        [ -d "$tree/$folder" ] || continue
        pattern=$(echo ${r#*:} | tr ' ' '|')
        hits=$(find "$tree/$folder" -type f \( -name '*.h' -o -name '*.cpp' \) \
            -exec grep -nHE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($pattern)/" {} + \
            || true)
        if [ -n "$hits" ]; then
            printf '%s\n' "$hits" | sed "s|^$tree/||; s|^|layer violation: |" >&2
            found=1
        fi
    done
    # The compiler looks beside the including file first, so "../session/x.h" would reach any
    # folder whatever the include roots say: includes name a root's folder, never a way up.
    hits=$(find "$tree" -path "$tree/.git" -prune -o -path "$tree/build*" -prune -o -type f \
        \( -name '*.h' -o -name '*.cpp' \) -print0 |
        xargs -0 -r grep -nHE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]([^>\"]*/)?\.\./" || true)
    if [ -n "$hits" ]; then
        printf '%s\n' "$hits" | sed "s|^$tree/||; s|^|include through '..': |" >&2
        found=1
    fi
    return $found
}

self_test() {
    local scratch r folder
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' RETURN
    for r in "${rules[@]}" "app:"; do mkdir -p "$scratch/${r%%:*}"; done
    echo '#include "link/adapter.h"' >"$scratch/poll/ok.cpp"
    echo '#include "session/session.h"' >"$scratch/window/ok.cpp"
    echo '#include "cli/options.h"' >"$scratch/app/ok.cpp"
    echo '#include "window/Unit1.h"' >"$scratch/app/main.cpp"
    check "$scratch" || { echo "self-test: a clean tree was refused" >&2; return 1; }
    # For every folder, each folder it must not reach, in both spellings of an include.
    local banned spelling
    for r in "${rules[@]}"; do
        folder=${r%%:*}
        for banned in ${r#*:}; do
            for spelling in "#include \"$banned/x.h\"" "#  include <$banned/x.h>"; do
                echo "$spelling" >"$scratch/$folder/planted.h"
                if check "$scratch" 2>/dev/null; then
                    echo "self-test: not caught: $folder/planted.h: $spelling" >&2
                    return 1
                fi
                rm "$scratch/$folder/planted.h"
            done
        done
    done
    # A way up around the include roots, at the start of a path and inside one.
    for spelling in '#include "../session/session.h"' '#include "poll/../session/session.h"'; do
        echo "$spelling" >"$scratch/poll/planted.h"
        if check "$scratch" 2>/dev/null; then
            echo "self-test: not caught: poll/planted.h: $spelling" >&2
            return 1
        fi
        rm "$scratch/poll/planted.h"
    done
    echo "self-test: every planted violation caught"
}

if [ "${1:-}" = --self-test ]; then
    self_test
else
    check "${1:-$(cd "$(dirname "$0")/.." && pwd)}" && echo "layers: clean"
fi
