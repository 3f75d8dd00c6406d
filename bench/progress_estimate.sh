#!/usr/bin/env bash
# How true moravel-render's time left is on the README's poster (mandelbrot2,
# view -2 1 -1.5 1.5, 1000 iterations, paint 1 1 10, 42520 x 30324): the
# estimate at 10 %, 25 %, 50 % and 75 % of the run's time against the time
# the run really had left, by the work (the coarse pass) and by the rows,
# and what the coarse pass cost.
#
#   bench/progress_estimate.sh [PROGRESS_ESTIMATE] [SCALE] [THREADS]
#
# PROGRESS_ESTIMATE is bench's moravel_progress_estimate (default
# build/ci/bench/moravel_progress_estimate). SCALE divides both sides of the
# poster (default 5: 8504 x 6065, a 25th of the pixels over the same view,
# so the same rows of the plane cost the same share of the work); 1 is the
# poster itself, a few minutes on six threads and half a gigabyte of PNG.
# Each run also prints the share of the run's time that the first 10, 20,
# ... 90 % of the rows took, the shape that the two sizes share.
# Not a test: the figures depend on the machine and what else runs on it.
set -euo pipefail
estimate=${1:-build/ci/bench/moravel_progress_estimate}
scale=${2:-5}
threads=${3:-6}
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
width=$((42520 / scale)) height=$((30324 / scale))

echo "README poster / $scale: ${width}x$height, $threads threads, $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
PROGRESS_CURVE=$folder/curve "$estimate" --kind mandelbrot2 --view -2 1 -1.5 1.5 --iterations 1000 --paint 1 1 10 \
  --size "${width}x$height" --threads "$threads" -o "$folder/poster.png"
awk 'NR == FNR { last = $2; rows = $1; next }
     FNR == 1 { first = $2; printf "time share of the first rows:" }
     { share = $1 / rows; while (next_share < 9 && share >= (next_share + 1) / 10) { ++next_share; printf " %d%%:%.3f", next_share * 10, ($2 - first) / (last - first) } }
     END { print "" }' "$folder/curve" "$folder/curve"
echo "load afterwards $(cut -d' ' -f1-3 /proc/loadavg)"
