#!/usr/bin/env bash
# How long moravel-render takes to write a 1 x 1 picture, from its start to
# its end, against the start of /bin/true: the cost of starting the program
# (loading its libraries, and the libvips module for TIFF and Deep Zoom).
#
#   bench/start_time.sh [MORAVEL_RENDER] [RUNS]
#
# Each figure is the mean of RUNS runs (default 200) in a loop timed with
# date +%s%N, the loop's own cost included alike for every command. Not a
# test: the figures depend on the machine and what else runs on it.
set -euo pipefail
render=${1:-build/release/cli/moravel-render}
runs=${2:-200}
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

# mean_us COMMAND...: the mean time of one run in microseconds.
mean_us() {
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; ++i)); do "$@" >/dev/null 2>&1; done
  end=$(date +%s%N)
  echo $(((end - start) / runs / 1000))
}

"$render" --size 1x1 --quiet -o "$folder/warm.png"  # the files in the page cache
base=$(mean_us /bin/true)
printf '%-24s %8s us\n' "/bin/true" "$base"
for extension in png tif dzi; do
  us=$(mean_us "$render" --size 1x1 --quiet -o "$folder/one.$extension")
  awk -v name="1x1 .$extension" -v us="$us" -v base="$base" \
    'BEGIN { printf "%-24s %8d us  %5.1fx /bin/true\n", name, us, us / base }'
done
