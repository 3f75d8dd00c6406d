#!/usr/bin/env bash
# What writing the escape counts as OpenEXR costs beside a PNG of the same
# picture: the run's time, its peak memory and the file's size, for a few
# thread counts, on a cheap view (where compressing the counts weighs most)
# and a costly one (where the rows do).
#
#   bench/exr_output.sh [MORAVEL_RENDER] [WIDTH] [HEIGHT]
#
# Defaults: build/release/cli/moravel-render, 20000 x 4000. The memory
# depends on the width and the threads, not on the height. Needs GNU time
# (/usr/bin/time). Not a test: the figures depend on the machine and what
# else runs on it.
set -euo pipefail
render=${1:-build/release/cli/moravel-render}
width=${2:-20000}
height=${3:-4000}
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

declare -A views=(
  [cheap]="--kind mandelbrot2 --view -2 1 -1.5 1.5 --iterations 200"
  [costly]="--kind mandelbrot2 --view -0.7453 -0.7433 0.1127 0.1147 --iterations 5000"
)
echo "${width}x$height, $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
for view in cheap costly; do
  for threads in 1 6 "$(nproc)"; do
    for format in png exr; do
      # shellcheck disable=SC2086
      /usr/bin/time -f "%e %M" -o "$folder/time" "$render" ${views[$view]} --size "${width}x$height" \
        --threads "$threads" --quiet -o "$folder/out.$format"
      read -r seconds kib <"$folder/time"
      printf '%-6s %2s threads  %s  %7.2f s  %7d KiB  %11d bytes\n' "$view" "$threads" "$format" "$seconds" "$kib" \
        "$(stat -c %s "$folder/out.$format")"
    done
  done
done
