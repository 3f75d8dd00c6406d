#!/usr/bin/env bash
# Installs what is missing, builds Moravel for release and packs it as a
# Debian package in build/package/ (moravel_<version>_<architecture>.deb).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DMORAVEL_BENCH=OFF >/dev/null
cmake --build build/package
(cd build/package && cpack -G DEB)
