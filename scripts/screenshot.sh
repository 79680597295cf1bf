#!/usr/bin/env bash
# Makes docs/screenshot-main.png: the main window after a fit, drawn by the X server under Xvfb;
# docs/screenshot-values.png: the values editor over it with ten million values; and
# docs/screenshot-export.png: the export dialog.
set -euo pipefail
cd "$(dirname "$0")/.."
build="build/screenshot"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target tst_screenshot tst_valuesscreenshot
mkdir -p docs
QT_QPA_PLATFORM=xcb QUORVEL_SCREENSHOT="$PWD/docs/screenshot-main.png" \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/tst_screenshot"
QT_QPA_PLATFORM=xcb QUORVEL_SCREENSHOT_VALUES="$PWD/docs/screenshot-values.png" \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/tst_valuesscreenshot"
echo "docs/screenshot-main.png and docs/screenshot-values.png written"
# The export dialog (File > Export polynomial...), from its window test.
cmake --build "$build" --target tst_export
QT_QPA_PLATFORM=xcb QUORVEL_SCREENSHOT_EXPORT="$PWD/docs/screenshot-export.png" \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/tst_export"
echo "docs/screenshot-export.png written"
