#!/usr/bin/env bash
# Makes, drawn by the X server under Xvfb: docs/screenshot-main.png, the main window after a fit;
# docs/screenshot-values.png, the values editor over it with ten million values;
# docs/screenshot-export.png, the export dialog; docs/screenshot-plot-*.png, the plot window; and
# docs/screenshot-refused-field.png, a refused field with its reason in the status bar.
set -euo pipefail
cd "$(dirname "$0")/.."
build="build/screenshot"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target tst_screenshot tst_valuesscreenshot tst_export tst_plotscreenshot tst_statusbar
mkdir -p docs
shoot() { QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; }
QUORVEL_SCREENSHOT="$PWD/docs/screenshot-main.png" shoot "$build/tests/tst_screenshot"
QUORVEL_SCREENSHOT_VALUES="$PWD/docs/screenshot-values.png" shoot "$build/tests/tst_valuesscreenshot"
# The export dialog (File > Export polynomial...), from its window test.
QUORVEL_SCREENSHOT_EXPORT="$PWD/docs/screenshot-export.png" shoot "$build/tests/tst_export"
QUORVEL_PLOT_SCREENSHOTS="$PWD/docs" shoot "$build/tests/tst_plotscreenshot"
QUORVEL_REFUSAL_SCREENSHOT="$PWD/docs/screenshot-refused-field.png" shoot "$build/tests/tst_statusbar" pictureOfARefusal
echo "docs/screenshot-main.png, -values, -export, -plot-*.png and -refused-field.png written"
