#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. With "asan" as argument, builds the
# core under AddressSanitizer and UndefinedBehaviorSanitizer and runs the core tests.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
bash scripts/setup.sh
jobs="$(nproc)"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
ctest --preset "$preset" -j "$jobs"
