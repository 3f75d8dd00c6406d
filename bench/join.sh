#!/usr/bin/env bash
# The join's own cost: a painted poster of SIDE x SIDE pixels (default
# 20000, 20 iterations) rendered in PARTS parts (default 8) as .png and as
# .tif, then joined by each MORAVEL_RENDER given, one after the other and
# twice, into a bitmap in /dev/null, whose writer only copies bytes: the
# time is the reading (and checking) of the parts. Wall time, CPU time,
# pixels a second and peak resident memory.
#
#   bench/join.sh [SIDE] [PARTS] MORAVEL_RENDER...
#
# The parts are rendered by the first program. Not a test: the figures
# depend on the machine and on what else runs on it.
set -euo pipefail
side=${1:-20000}
parts=${2:-8}
shift 2
renders=("$@")
((${#renders[@]})) || renders=(build/release/cli/moravel-render)
folder=${BENCH_FOLDER:-$(mktemp -d)}
trap '[[ -n ${BENCH_FOLDER:-} ]] || rm -rf "$folder"' EXIT
picture=(--kind mandelbrot2 --view -2 1 -1.5 1.5 --iterations 20 --paint 1 1 10 --size "${side}x$side" --quiet)

echo "join of $parts parts of a painted $side x $side picture into /dev/null (bmp), $(nproc) processors"
for extension in png tif; do
  for ((k = 0; k < parts; ++k)); do
    "${renders[0]}" "${picture[@]}" --part "$k/$parts" -o "$folder/part-$k.$extension"
  done
done
pixels=$((side * side))
for round in 1 2; do
  for extension in png tif; do
    for render in "${renders[@]}"; do
      report=$folder/time
      /usr/bin/time -f '%e %U %S %M' -o "$report" \
        "$render" join --quiet --format bmp -o /dev/null "$folder"/part-*."$extension"
      read -r seconds user system peak_kib <"$report"
      awk -v name="$extension by $render ($round)" -v s="$seconds" -v u="$user" -v y="$system" -v peak="$peak_kib" \
          -v pixels="$pixels" 'BEGIN {
        printf "  %-60s %7.2f s  CPU %7.2f s  %6.1f Mpx/s  peak %5d MiB\n", name, s, u + y, pixels / s / 1e6, peak / 1024
      }'
    done
  done
done
