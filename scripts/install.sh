#!/usr/bin/env bash
# Installs what is missing, builds the release, makes the Debian package and installs it, so
# that quorvel and quorvel-batch are on the PATH and Quorvel is in the desktop's menu.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
out="build/release/package"
rm -rf "$out"
(cd build/release && cpack -G DEB -B package >/dev/null)
deb="$(ls "$PWD/$out"/quorvel_*.deb)"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
$sudo apt-get install -y -qq --reinstall "$deb" >/dev/null
echo "Installed $(basename "$deb"): run quorvel, or quorvel-batch --help."
