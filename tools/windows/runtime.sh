#!/usr/bin/env bash
# Copies what the Windows programs need beside them into DIR: Qt's libraries, the windows platform
# plugin (the window draws in Qt's own Fusion style, so no style plugin) and mingw's runtime
# libraries.
#   tools/windows/runtime.sh QT_PREFIX DIR
set -euo pipefail
qt=$1 dir=$2
mkdir -p "$dir/platforms"
for lib in Qt6Core Qt6Gui Qt6Widgets; do
    cp "$qt/bin/$lib.dll" "$dir/"
done
cp "$qt/plugins/platforms/qwindows.dll" "$dir/platforms/"
for lib in libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll; do
    cp "$(x86_64-w64-mingw32-g++-posix -print-file-name="$lib")" "$dir/"
done
