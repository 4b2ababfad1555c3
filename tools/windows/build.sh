#!/usr/bin/env bash
# Cross-builds the project for 64-bit Windows against the cached Qt and SQLite (tools/windows/qt.sh
# and sqlite.sh build them the first time).   tools/windows/build.sh BUILD_DIR [cmake options...]
# JOBS: parallel compile jobs (default 3); QT_JOBS: those of a Qt build (default 6).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=$1
shift
qt=$("$here/qt.sh")
sqlite=$("$here/sqlite.sh")
if [ ! -f "$build/CMakeCache.txt" ]; then
    # -O2 as the Linux build: at -O3 GCC 12 warns falsely about std::string copies (-Wrestrict).
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64.cmake" \
        -DCMAKE_FIND_ROOT_PATH="$qt;$sqlite" -DCMAKE_PREFIX_PATH="$qt;$sqlite" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DROZOVUV_WERROR=ON "$@" >/dev/null
fi
cmake --build "$build" -j "${JOBS:-3}"
echo "$qt"
