#!/usr/bin/env bash
# The Windows release: RozovuvIvod-<version>-win64.zip and RozovuvIvod-<version>-setup.exe in
# OUT_DIR, from a cross-built tree.   tools/windows/package.sh BUILD_DIR QT_PREFIX OUT_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=$1 qt=$2 out=$3
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=RozovuvIvod-$version-win64
stage=$build/stage/$name
rm -rf "$build/stage" && mkdir -p "$stage" "$out"
for program in rozovuvivod rozovuvivod-cli rozovuvivod-expert-code; do
    x86_64-w64-mingw32-strip -o "$stage/$program.exe" "$build/bin/$program.exe"
done
"$here/runtime.sh" "$qt" "$stage"
x86_64-w64-mingw32-strip "$stage"/*.dll "$stage"/platforms/*.dll
# Notepad and the installer's licence page want CR LF.
sed 's/$/\r/' "$top/LICENSE" >"$stage/LICENSE.txt"
sed 's/$/\r/' "$build/packaging/windows/README.txt" >"$stage/README.txt"
rm -f "$out/$name.zip"
(cd "$build/stage" && zip -qr9 "$out/$name.zip" "$name")
makensis -V2 -DRELEASE="$build/packaging/windows/release.nsh" -DSOURCE="$stage" -DLICENSE="$stage/LICENSE.txt" \
    -DOUTFILE="$out/RozovuvIvod-$version-setup.exe" "$top/packaging/windows/installer.nsi"
ls -l "$out/$name.zip" "$out/RozovuvIvod-$version-setup.exe"
