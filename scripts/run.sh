#!/usr/bin/env bash
# Installs what is missing, builds Moravel and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORAVEL_BENCH=OFF >/dev/null
cmake --build build/release --target moravel moravel-render
exec build/release/app/moravel "$@"
