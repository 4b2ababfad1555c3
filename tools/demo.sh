#!/usr/bin/env bash
# Starts the tool on the virtual sensor. Filled in once the window exists.
set -euo pipefail
bin=$1
echo "The window is not built yet; the virtual sensor is: $bin/rozovuvivod-sim"
