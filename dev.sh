#!/usr/bin/env bash
# Quick start:  ./dev.sh demo   install what is missing, build, start the tool on the virtual sensor
#               ./dev.sh test   install what is missing, build, run every test
#               ./dev.sh package  build the Debian package (build-package/package/*.deb)
# They are quick the second time: packages already there are skipped, the build is incremental.
set -euo pipefail
cd "$(dirname "$0")"
top=$PWD
build=${BUILD_DIR:-$top/build}
jobs=${JOBS:-$(nproc)}

# shellcheck source=tools/deps/install.sh
. tools/deps/install.sh

build() {
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$build" -j "$jobs"
}

case "${1:-}" in
demo)
    install_missing build demo
    build
    exec "$top/tools/demo.sh" "$build/bin"
    ;;
test)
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
    [ -n "${BUILD_DIR:-}" ] || build=$top/build-package
    install_missing build test-package
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
        -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
    (cd "$build" && cpack -G DEB --config CPackConfig.cmake)
    ;;
*)
    sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
