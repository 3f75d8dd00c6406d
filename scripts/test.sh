#!/usr/bin/env bash
# Installs what is missing, builds Moravel and runs every test: under
# ThreadSanitizer (the renderer's threads and the windows that use them),
# under AddressSanitizer and UndefinedBehaviorSanitizer, and last in the
# normal build with warnings as errors; that one also builds the Debian
# package, installs it into this system and removes it again (as root). Each
# build is a CMake preset (CMakePresets.json), so `cmake --preset asan` gives
# a developer the same.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

jobs=$(nproc)
# build PRESET [TARGET...]
build() {
  local preset=$1; shift
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" "${targets[@]}"
}
run_tests() {
  echo "== $1 tests"
  ctest --preset "$1" -j "$jobs"
}

build thread moravel_core_tests moravel_rows_tests ui_tests
run_tests thread

build asan
run_tests asan

# Last, so that its summary closes the run: the build users get.
build ci
run_tests ci
