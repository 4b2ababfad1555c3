#!/usr/bin/env bash
# Starts the tool on its virtual sensor: ./dev.sh demo calls this with the build's bin folder.
# With a display the window opens as usual. Without one it runs on a virtual X server (xvfb-run)
# or, failing that, on Qt's offscreen platform: it connects to the virtual sensor as an operator
# would (Connect), lets the readings run for a few seconds and leaves a screenshot.
set -euo pipefail
bin=${1:?usage: demo.sh BIN_DIR}
tool=$bin/rozovuvivod

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo "Starting Rozovuv Ivod on the virtual sensor; press Connect on the Start page."
    exec "$tool" --adapter sim
fi

shot=${DEMO_SCREENSHOT:-${TMPDIR:-/tmp}/rozovuvivod-demo.png}
echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): the window runs without one."
if command -v xvfb-run >/dev/null 2>&1 && command -v xauth >/dev/null 2>&1; then
    echo "On a virtual X server (xvfb-run): connecting to the virtual sensor..."
    # The first free display from the first of ROZOVUV_DISPLAYS (FIRST-LAST, default 99 on).
    displays=${ROZOVUV_DISPLAYS:-99}
    run=(xvfb-run -a -n "${displays%-*}" -s "-screen 0 1024x768x24" env QT_QPA_PLATFORM=xcb "$tool")
else
    echo "On Qt's offscreen platform (xvfb-run not installed): connecting to the virtual sensor..."
    run=(env QT_QPA_PLATFORM=offscreen "$tool")
fi
"${run[@]}" --adapter sim --demo-screenshot "$shot" >/dev/null
echo "Screenshot of the running tool: $shot"
