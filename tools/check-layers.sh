#!/usr/bin/env bash
# The layers run one way: link -> poll -> session -> history -> report -> window | cli -> app,
# with sim/ beside the link (it serves the link's adapter interface). Each folder may include its
# own headers and those of the folders below it; the build's include roots refuse the rest too, this
# says it of the tree without a build. Two folders hold two libraries each, and the lower one
# does not see the upper: the link core (link/ itself) not its backends (link/backends/), the
# form's logic (the form_logic library in window/) not the widgets beside it. Fails, naming each
# offending line.
#   tools/check-layers.sh [TREE]     check TREE (default: the tree this script is in)
#   tools/check-layers.sh --self-test  plant each kind of violation in a scratch tree, expect
#                                      every one to be caught, and a clean tree to pass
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
    local tree=$1
    # Every include line of the tree, read once, then every rule on it in one pass.
    (cd "$tree" || exit; grep -rnHE --include='*.h' --include='*.cpp' --exclude-dir=.git \
        --exclude-dir='build*' '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' . || true) |
        awk -v rules="$(printf '%s\n' "${rules[@]}" app:)" -v logic="$(form_logic_files "$tree")" '
        BEGIN {
            n = split(rules, lines, "\n")
            for (i = 1; i <= n; i++) {
                folder = lines[i]; sub(/:.*/, "", folder)
                if (folder == "") continue
                product[folder] = 1
                banned = lines[i]; sub(/^[^:]*:/, "", banned)
                m = split(banned, names, " ")
                for (k = 1; k <= m; k++) ban[folder, names[k]] = 1
            }
            m = split(logic, names, " ")
            for (k = 1; k <= m; k++) isLogic[names[k]] = 1
        }
        function say(what) { print what ": " file ":" line ":" text > "/dev/stderr"; bad = 1 }
        {
            sub(/^\.\//, "")
            file = $0; sub(/:.*/, "", file)
            rest = substr($0, length(file) + 2)
            line = rest; sub(/:.*/, "", line)
            text = substr(rest, length(line) + 2)
            name = text; sub(/^[^<"]*[<"]/, "", name); sub(/[>"].*$/, "", name)
            quoted = text ~ /include[[:space:]]*"/
            top = file; sub(/\/.*/, "", top)
            first = name; sub(/\/.*/, "", first)
            # The folders below may not include from those above.
            if ((top, first) in ban && name ~ /\//) say("layer violation")
            # The compiler looks beside the including file first, so "../session/x.h" would
            # reach any folder whatever the include roots say: never a way up.
            if (name ~ /(^|\/)\.\.\//) say("include through '\''..'\''")
            # Nor a way down: "backends/x.h" in link/ or "x.h" in window/ is found beside the
            # file, past the roots. A header of the tree is named from its root'\''s folder;
            # generated ones (the form'\''s ui_*.h, moc'\''s *.moc) stand in the build tree.
            if ((top in product) && quoted && !(name ~ /\// && (first in product)) &&
                name !~ /^(ui_[^\/]*\.h|[^\/]*\.moc|moc_[^\/]*\.cpp)$/)
                say("include past the roots")
            # The link core below its backends.
            if (file ~ /^link\/[^\/]*$/ && name ~ /^link\/backends\//)
                say("link core includes a backend")
            # The form'\''s logic below the widgets: its files as window/CMakeLists.txt lists
            # them include no window header but their own.
            base = file; sub(/^window\//, "", base)
            header = name; sub(/^window\//, "", header)
            if (file ~ /^window\/[^\/]*$/ && (base in isLogic) && name ~ /^window\// &&
                !(header in isLogic))
                say("form logic includes a widget header")
        }
        END { exit bad }'
}

# The files of the form_logic library, from its add_library() in window/CMakeLists.txt.
form_logic_files() { # tree
    [ -f "$1/window/CMakeLists.txt" ] || return 0
    sed -n '/^add_library(form_logic/,/)/p' "$1/window/CMakeLists.txt" |
        sed '1s/^add_library(form_logic[[:space:]]*STATIC//' | grep -oE '[A-Za-z0-9_]+\.(h|cpp)' |
        tr '\n' ' '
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
    mkdir -p "$scratch/link/backends"
    printf '#include "link/adapter.h"\n#include "link/backends/usbfs.h"\n' \
        >"$scratch/link/backends/ok.cpp"
    printf 'add_library(form_logic STATIC\n    form_view.cpp form_view.h\n)\n' \
        >"$scratch/window/CMakeLists.txt"
    echo '#include "window/form_view.h"' >"$scratch/window/form_view.cpp"
    printf '#include "window/form_view.h"\n#include "ui_Unit1.h"\n' >"$scratch/window/Unit1.cpp"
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
    # Around the include roots: a way up, at the start of a path and inside one, and a way down
    # beside the file; the link core to a backend; the form's logic to a widget.
    local plant file
    for plant in 'poll/planted.h:#include "../session/session.h"' \
        'poll/planted.h:#include "poll/../session/session.h"' \
        'poll/planted.h:#include "poll_engine.h"' \
        'link/planted.h:#include "backends/usbfs.h"' \
        'link/planted.h:#include "link/backends/usbfs.h"' \
        'window/planted.h:#include "form_view.h"'; do
        file=${plant%%:*} spelling=${plant#*:}
        echo "$spelling" >"$scratch/$file"
        if check "$scratch" 2>/dev/null; then
            echo "self-test: not caught: $file: $spelling" >&2
            return 1
        fi
        rm "$scratch/$file"
    done
    echo '#include "window/Unit1.h"' >>"$scratch/window/form_view.cpp"
    if check "$scratch" 2>/dev/null; then
        echo "self-test: not caught: window/form_view.cpp: #include \"window/Unit1.h\"" >&2
        return 1
    fi
    echo "self-test: every planted violation caught"
}

if [ "${1:-}" = --self-test ]; then
    self_test
else
    check "${1:-$(cd "$(dirname "$0")/.." && pwd)}" && echo "layers: clean"
fi
