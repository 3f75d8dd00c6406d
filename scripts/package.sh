#!/usr/bin/env bash
# Installs what is missing, builds Moravel for release and packs it as a
# Debian package: build/release/moravel_<version>_<architecture>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --workflow --preset package
