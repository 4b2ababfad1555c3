#!/usr/bin/env bash
# Regenerates the window's screenshots in docs/: the tool on its virtual sensor, connected, one
# picture per page, and the trend window in both languages. Needs a build (BUILD_DIR, default
# build/); runs without a display.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${BUILD_DIR:-build}/bin
QT_QPA_PLATFORM=offscreen "$bin/rozovuvivod" --adapter sim --screenshots docs
