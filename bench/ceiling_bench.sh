#!/usr/bin/env bash
# The ceiling for the pool's scaling without the cost of starting processes:
# N copies of the single-thread poolScaling case (the whole Mandelbrot^2 set
# at full HD) run at once, each timing its own picture; their throughputs
# add up to what N independent single-thread processes compute, given here
# as the time one picture would take at that rate. Then the pool's own
# poolScaling case on all threads, for comparison.
#
#   bench/ceiling_bench.sh [MORAVEL_BENCH] [N] [REPEATS]
#
# Not a test: the figures depend on the machine and what else runs on it.
set -euo pipefail
bench=${1:-build/ci/bench/moravel_bench}
copies=${2:-$(nproc)}
repeats=${3:-3}
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

for ((r = 0; r < repeats; ++r)); do
  for ((k = 0; k < copies; ++k)); do
    "$bench" --benchmark_filter='poolScaling/1/' --benchmark_format=csv 2>/dev/null >"$folder/$k.csv" &
  done
  wait
  grep -h '^"poolScaling' "$folder"/*.csv | awk -F, -v n="$copies" \
    '{ rate += 1 / $3; if ($3 > slowest) slowest = $3 }
     END { printf "%d single-thread copies: slowest %.0f ms, together one picture per %.1f ms\n", n, slowest, 1 / rate }'
  "$bench" --benchmark_filter='poolScaling/0/' --benchmark_min_time=1 --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true 2>/dev/null | awk '/_median/ { printf "the pool on all threads: %s ms (median of 3)\n", $2 }'
done
