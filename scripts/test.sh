#!/usr/bin/env bash
# Installs what is missing, builds Moravel and runs every test: in a normal
# build with warnings as errors, under AddressSanitizer and
# UndefinedBehaviorSanitizer, (the renderer's threads, the windows and the
# command line that use them) under ThreadSanitizer, and the Qt-free layers
# built by clang at -O3. A test that is skipped fails the run: deps.sh
# installs everything the tests need.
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
  local log="build/$name/ctest.log"
  (cd "build/$name" && ctest --output-on-failure --no-tests=error -j "$jobs" --timeout 600 "$@") 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  ((status == 0)) || return "$status"
  # ctest passes a run with skipped tests; here they count as failures.
  if grep -E '\*\*\*Skipped|\(Skipped\)' "$log" >/dev/null; then
    echo "== $name: tests were skipped or not run (see above); everything they need must be installed" >&2
    return 1
  fi
}

build thread moravel_core_tests moravel_rows_tests ui_tests cli_unit_tests -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORAVEL_SANITIZE=thread -DMORAVEL_BENCH=OFF
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" run_tests thread -L threads

build asan -- -DCMAKE_BUILD_TYPE=Debug -DMORAVEL_SANITIZE=address,undefined -DMORAVEL_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_tests asan

# The second compiler, on the numeric layers only (no Qt): optimised hard,
# so that anything the arithmetic leaves to the compiler shows.
build clang -- -DMORAVEL_GUI=OFF -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-O3 -DMORAVEL_BENCH=OFF
run_tests clang

# Last, so that its summary closes the run: the build users get.
build ci -- -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_tests ci
