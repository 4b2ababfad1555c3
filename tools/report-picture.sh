#!/usr/bin/env bash
# Regenerates docs/service-report.png, the README's picture of a service report: one visit to the
# virtual sensor (a range change, a restart, a calibration with its zero point) recorded into a
# history of its own, the report made from it by the command-line program, its first page drawn
# by poppler's pdftoppm. Needs a build (BUILD_DIR, default build/); runs without a display.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${BUILD_DIR:-build}/bin
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_DATA_HOME=$scratch
history=$scratch/history.sqlite
printf 'range 1\nrestart\ncalibrate\nzero-point\n' |
    "$bin/rozovuvivod-cli" --adapter sim --history "$history" --no-user --quiet session >/dev/null
serial=$("$bin/rozovuvivod-cli" --history "$history" --format csv history |
    python3 -c 'import csv, sys; print(next(csv.DictReader(sys.stdin))["serial"])')
"$bin/rozovuvivod-cli" --history "$history" report --serial "$serial" --language en \
    --technician "Jana Müller" --remark "Output moved to 0 ... 10 V for the new controller; \
calibrated and zero point set." -o "$scratch/report.pdf"
pdftoppm -png -r 80 -f 1 -l 1 -singlefile "$scratch/report.pdf" docs/service-report
echo "docs/service-report.png"
