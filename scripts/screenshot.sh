#!/usr/bin/env bash
# Makes docs/screenshot-main.png (the main window after a fit) and docs/screenshot-plot-*.png (the
# plot window), drawn by the X server under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
build="build/screenshot"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target tst_screenshot tst_plotscreenshot
mkdir -p docs
QT_QPA_PLATFORM=xcb QUORVEL_SCREENSHOT="$PWD/docs/screenshot-main.png" \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/tst_screenshot"
QT_QPA_PLATFORM=xcb QUORVEL_PLOT_SCREENSHOTS="$PWD/docs" \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/tst_plotscreenshot"
echo "docs/screenshot-main.png and docs/screenshot-plot-*.png written"
