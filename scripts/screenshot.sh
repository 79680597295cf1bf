#!/usr/bin/env bash
# Makes docs/screenshot-main.png (the main window after a fit) and docs/screenshot-refused-field.png
# (a refused field with its reason in the status bar), drawn by the X server under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
build="build/screenshot"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target tst_screenshot
mkdir -p docs
QT_QPA_PLATFORM=xcb QUORVEL_SCREENSHOT="$PWD/docs/screenshot-main.png" \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/tst_screenshot"
echo "docs/screenshot-main.png written"
cmake --build "$build" --target tst_statusbar
QT_QPA_PLATFORM=xcb QUORVEL_REFUSAL_SCREENSHOT="$PWD/docs/screenshot-refused-field.png" \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/tst_statusbar" pictureOfARefusal
echo "docs/screenshot-refused-field.png written"
