#!/usr/bin/env bash
# Installs what is missing, builds Moravel and runs every test: in a normal
# build with warnings as errors, under AddressSanitizer and
# UndefinedBehaviorSanitizer, and (the renderer's threads and the windows that
# use them) under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

jobs=$(nproc)
# build NAME [TARGET...] -- [CMAKE OPTION...]
build() {
  local name=$1; shift
  local targets=()
  while [[ $1 != -- ]]; do targets+=(--target "$1"); shift; done
  shift
  echo "== $name build"
  cmake -S . -B "build/$name" -G Ninja -DMORAVEL_WERROR=ON "$@" >/dev/null
  cmake --build "build/$name" -j "$jobs" "${targets[@]}"
}
run_tests() {
  local name=$1; shift
  echo "== $name tests"
  (cd "build/$name" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@")
}

build thread moravel_core_tests moravel_rows_tests ui_tests -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORAVEL_SANITIZE=thread -DMORAVEL_BENCH=OFF
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" run_tests thread -L threads

build asan -- -DCMAKE_BUILD_TYPE=Debug -DMORAVEL_SANITIZE=address,undefined -DMORAVEL_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_tests asan

# Last, so that its summary closes the run: the build users get.
build ci -- -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_tests ci
