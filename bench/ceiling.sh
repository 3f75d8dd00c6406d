#!/usr/bin/env bash
# The ceiling for the pool's scaling: N single-thread renders running at once,
# each computing 1/N of the rows of the whole Mandelbrot^2 set at full HD
# (-2 .. 0.6 x -1.3 .. 1.3, 1000 iterations), as one process per core would.
# Each process draws its band of rows as a picture of its own (a part proper
# must go to a .png or .tif, whose encoding would be counted too), written as
# a bitmap into /dev/null: the same points up to rounding of the bounds.
# Prints the wall time of the slowest part and of the whole; compare it with
# the poolScaling benchmark's time on all threads.
#
#   bench/ceiling.sh [MORAVEL_RENDER] [N] [REPEATS]
#
# Not a test: the figures depend on the machine and what else runs on it.
set -euo pipefail
render=${1:-build/ci/cli/moravel-render}
parts=${2:-$(nproc)}
repeats=${3:-5}
format=${CEILING_FORMAT:-bmp}
picture=(--kind mandelbrot2 --iterations 1000 --threads 1 --quiet --format "$format" -o /dev/null)
height=1080

# band K: the --view and --size of rows floor(K*H/N) .. floor((K+1)*H/N) - 1.
band() {
  awk -v k="$1" -v n="$parts" -v h="$height" 'BEGIN {
    first = int(k * h / n); last = int((k + 1) * h / n); dy = 2.6 / h
    top = 1.3 - first * dy; bottom = top - (last - first) * dy
    printf "--view -2 0.6 %.17g %.17g --size 1920x%d\n", bottom, top, last - first }'
}

for ((r = 0; r < repeats; ++r)); do
  start=$(date +%s.%N)
  pids=()
  for ((k = 0; k < parts; ++k)); do
    # shellcheck disable=SC2046
    "$render" "${picture[@]}" $(band "$k") &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v n="$parts" 'BEGIN { printf "%d processes: %.3f s\n", n, e - s }'
done
