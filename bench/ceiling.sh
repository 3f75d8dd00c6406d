#!/usr/bin/env bash
# The ceiling for the pool's scaling: N single-thread renders running at once,
# each computing 1/N of the rows of the whole Mandelbrot^2 set at full HD
# (-2 .. 0.6 x -1.3 .. 1.3, 1000 iterations), as one process per core would.
# Process K draws rows K, K + N, K + 2N, ... (a picture of its own over the
# whole view, N times coarser vertically, written as a bitmap into
# /dev/null), so that every process has about the same work; the rows are
# those of the whole picture up to the rounding of the bounds.
#
# Prints the wall time of the N processes together, and the same for
# pictures of one row each, which is what starting and ending a process
# costs; the difference is the time the rows take. Compare it with the
# poolScaling benchmark's time on all threads.
#
#   bench/ceiling.sh [MORAVEL_RENDER] [N] [REPEATS]
#
# Not a test: the figures depend on the machine and what else runs on it.
set -euo pipefail
render=${1:-build/ci/cli/moravel-render}
parts=${2:-$(nproc)}
repeats=${3:-5}
picture=(--kind mandelbrot2 --iterations 1000 --threads 1 --quiet --format bmp -o /dev/null)
height=1080

# rows K: the --view and --size of rows K, K + N, ... of the whole picture,
# or of the first of them alone when the second argument is 1.
rows() {
  awk -v k="$1" -v n="$parts" -v h="$height" -v one="${2:-0}" 'BEGIN {
    dy = 2.6 / h; top = 1.3 - k * dy
    count = one ? 1 : int((h - k + n - 1) / n)
    printf "--view -2 0.6 %.17g %.17g --size 1920x%d\n", top - count * n * dy, top, count }'
}

# together [1]: the wall time of the N processes started at once.
together() {
  local start end pids=()
  start=$(date +%s.%N)
  for ((k = 0; k < parts; ++k)); do
    # shellcheck disable=SC2046
    "$render" "${picture[@]}" $(rows "$k" "${1:-0}") &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}

for ((r = 0; r < repeats; ++r)); do
  whole=$(together)
  empty=$(together 1)
  awk -v w="$whole" -v e="$empty" -v n="$parts" \
    'BEGIN { printf "%d processes: %.3f s, of one row each %.3f s: rows %.3f s\n", n, w, e, w - e }'
done
