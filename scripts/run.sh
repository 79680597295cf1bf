#!/usr/bin/env bash
# Installs what is missing, builds Quorvel and its batch command and starts the program (under
# Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target quorvel quorvel-batch
cd build/release
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # xvfb-run picks the screen and its key; only inside it are both known, so the line is said there.
  exec xvfb-run -a -s "-screen 0 1280x1024x24" sh -c 'echo "No display: Quorvel runs on the virtual screen $DISPLAY (Xvfb); for a screenshot: DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY xwd -root -silent | xwdtopnm -quiet | pnmtopng > quorvel.png" >&2; exec ./quorvel "$@"' quorvel "$@"
fi
exec ./quorvel "$@"
