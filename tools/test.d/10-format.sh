#!/usr/bin/env bash
# Every C++ file of the tree as clang-format would write it (the repository's .clang-format);
# fails naming the files that have drifted. `clang-format -i $(git ls-files '*.cpp' '*.h')`
# mends them.
set -euo pipefail
cd "$(dirname "$0")/../.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
    mapfile -t files < <(find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
drifted=()
for f in "${files[@]}"; do
    clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || drifted+=("$f")
done
if [ ${#drifted[@]} -gt 0 ]; then
    printf 'not formatted: %s\n' "${drifted[@]}" >&2
    exit 1
fi
echo "format: ${#files[@]} files as clang-format writes them"
