#!/usr/bin/env bash
# Regenerates the window's screenshots in docs/: the tool on its virtual sensor, connected, one
# picture per page, and the trend window in both languages. Needs a build with the tests
# (BUILD_DIR, default build-test/, ./dev.sh test's); runs without a display.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${BUILD_DIR:-build-test}/bin
QT_QPA_PLATFORM=offscreen "$bin/rozovuvivod-screenshots" docs
