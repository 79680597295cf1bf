#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. With a preset as argument: "asan" builds
# under AddressSanitizer and UndefinedBehaviorSanitizer and runs the core and window tests, "tsan"
# builds the core under ThreadSanitizer and runs its tests, "warnings" only builds everything with
# the strict warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
bash scripts/setup.sh
jobs="$(nproc)"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
[ "$preset" = warnings ] && exit 0
export QT_QPA_PLATFORM=offscreen
ctest --preset "$preset" -j "$jobs"
