#!/usr/bin/env bash
# Quick start:  ./dev.sh demo   install what is missing, build, start the tool on the virtual sensor
#               ./dev.sh test   install what is missing, build, run every test
#               ./dev.sh package  build the Debian package (build-package/package/*.deb)
#               ./dev.sh windows  cross-build for Windows: zip and installer in build-win64/package/
# They are quick the second time: packages already there are skipped, the build is incremental.
# Each command has a build folder of its own (build/, build-test/, build-package/, build-win64/), so
# running one does not make another rebuild everything with its flags. Environment:
#   BUILD_DIR=DIR   build there instead (the test suites put their sanitizer and fuzz trees beside it)
#   JOBS=N          parallel compile and test jobs (default: every core, nproc)
set -euo pipefail
cd "$(dirname "$0")"
top=$PWD
jobs=${JOBS:-$(nproc)}
build_dir() { # default folder: the command's own, unless BUILD_DIR names one
    build=${BUILD_DIR:-$top/$1}
}

# shellcheck source=tools/deps/install.sh
. tools/deps/install.sh

build() {
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$build" -j "$jobs"
}

case "${1:-}" in
demo)
    # The programs only: no tests, no benchmarks.
    build_dir build
    install_missing build demo
    build -DBUILD_TESTING=OFF -DROZOVUV_BENCH=OFF
    exec "$top/tools/demo.sh" "$build/bin"
    ;;
test)
    build_dir build-test
    install_missing build demo $(cd tools/deps && ls test*.txt 2>/dev/null | sed 's/\.txt$//')
    # Warnings are errors here; a plain build leaves them warnings.
    build -DROZOVUV_WERROR=ON
    passed=0 failed=0
    run_suite() { # name command...
        local name=$1; shift
        echo "=== $name"
        if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "=== $name FAILED"; fi
    }
    run_suite ctest ctest --test-dir "$build" --output-on-failure -j "$jobs"
    # Further suites (sanitizer build, fuzzing, emulated chip, package), each a script of its own.
    for s in tools/test.d/*.sh; do
        [ -e "$s" ] || continue
        run_suite "$(basename "$s" .sh)" env BUILD_DIR="$build" JOBS="$jobs" bash "$s"
    done
    echo "suites: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    ;;
package)
    # A release build of its own, with Debian's hardening flags, and the .deb that CPack makes of it.
    build_dir build-package
    install_missing build test-package
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DROZOVUV_BENCH=OFF \
        -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
        -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
    (cd "$build" && cpack -G DEB --config CPackConfig.cmake)
    ;;
windows)
    # Qt for Windows is cross-built from Debian's qtbase source once and cached (tools/windows/qt.sh),
    # then the programs with mingw-w64, then the zip and the NSIS installer.
    build_dir build-win64
    install_missing windows
    qt=$(JOBS=$jobs tools/windows/build.sh "$build" -DBUILD_TESTING=OFF | tail -1)
    tools/windows/package.sh "$build" "$qt" "$build/package"
    ;;
*)
    sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
