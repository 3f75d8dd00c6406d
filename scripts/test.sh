#!/usr/bin/env bash
# Installs what is missing, builds Moravel and runs every test: under
# ThreadSanitizer (the renderer's threads, the windows and the command line
# that use them), under AddressSanitizer and UndefinedBehaviorSanitizer, the
# Qt-free layers built by clang at -O3, the libFuzzer targets for a few
# seconds each, and last the normal build with
# warnings as errors; that one also builds the Debian package, installs it
# into this system and removes it again (as root). Each build is a CMake
# preset (CMakePresets.json), so `cmake --preset asan` gives a developer the
# same. A test that is skipped fails the run: deps.sh installs everything the
# tests need.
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
  local preset=$1
  echo "== $preset tests"
  local log="build/$preset/ctest.log"
  ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  ((status == 0)) || return "$status"
  # ctest passes a run with skipped tests; here they count as failures.
  if grep -E '\*\*\*Skipped|\(Skipped\)' "$log" >/dev/null; then
    echo "== $preset: tests were skipped or not run (see above); everything they need must be installed" >&2
    return 1
  fi
}

build thread moravel_core_tests moravel_rows_tests moravel_deep_tests ui_tests cli_unit_tests serve_unit_tests \
  moravel-serve closed_loop_load
run_tests thread

# The asan preset leaves __tls_get_addr alone (intercept_tls_get_addr=0 in
# CMakePresets.json): GCC 12's LeakSanitizer crashes scanning the thread-local
# storage of libraries that the libvips module brings in by dlopen (libjpeg's).
build asan
run_tests asan

# The second compiler, on the numeric layers only (no Qt): optimised hard,
# so that anything the arithmetic leaves to the compiler shows.
build clang
run_tests clang

# libFuzzer on the readers of what comes from files (parts, text pairs,
# pages) and the number reader, a few seconds each under the sanitizers.
build fuzz
run_tests fuzz

# Last, so that its summary closes the run: the build users get.
build ci
run_tests ci
