#!/usr/bin/env bash
# A poster of SIDE x SIDE pixels (default 100000 x 100000, 20 iterations,
# painted) rendered to .png and to .tif: wall time, pixels a second, peak
# resident memory, and how the time splits between rendering and encoding.
#
#   bench/poster.sh [MORAVEL_RENDER] [SIDE] [ITERATIONS]
#
# The rendering alone is measured on a strip of the same view, as wide and
# STRIP rows high (its rows spread over the whole view, so they cost what
# the poster's rows cost on average), written as a bitmap into /dev/null,
# whose encoder only copies bytes; the rest of each run is the encoder's.
# Not a test: the figures depend on the machine and what else runs on it.
set -euo pipefail
render=${1:-build/release/cli/moravel-render}
side=${2:-100000}
iterations=${3:-20}
folder=${BENCH_FOLDER:-$(mktemp -d)}
trap '[[ -n ${BENCH_FOLDER:-} ]] || rm -rf "$folder"' EXIT
# A bitmap holds at most 4 GiB: 10000 rows of 100000 pixels fit.
strip=$((side < 10000 ? side : 10000))
picture=(--kind mandelbrot2 --view -2 1 -1.5 1.5 --iterations "$iterations" --paint 1 1 10 --quiet)

# run NAME ARGS...: sets seconds, cpu and peak_mib of one run.
run() {
  local name=$1; shift
  local report=$folder/$name.time
  /usr/bin/time -f '%e %U %S %M' -o "$report" "$render" "$@"
  read -r seconds user system peak_kib <"$report"
  cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.1f", u + s }')
  peak_mib=$((peak_kib / 1024))
}
rate() { awk -v p="$1" -v s="$2" 'BEGIN { printf "%.1f Mpx/s", p / s / 1e6 }'; }

echo "moravel-render $side x $side, mandelbrot2, $iterations iterations, painted, $(nproc) processors"
run strip "${picture[@]}" --size "${side}x$strip" --format bmp -o /dev/null
render_rate=$(awk -v p="$side" -v h="$strip" -v s="$seconds" 'BEGIN { print p * h / s }')
render_cpu_per_pixel=$(awk -v p="$side" -v h="$strip" -v c="$cpu" 'BEGIN { print c / (p * h) }')
printf '  %-28s %8.1f s  %s  peak %5d MiB\n' "render alone (${side}x$strip)" "$seconds" "$(rate $((side * strip)) "$seconds")" "$peak_mib"

pixels=$((side * side))
for extension in png tif; do
  run "$extension" "${picture[@]}" --size "${side}x$side" -o "$folder/poster.$extension"
  size_mib=$(($(stat -c %s "$folder/poster.$extension") / 1048576))
  awk -v name="poster.$extension ($size_mib MiB)" -v s="$seconds" -v c="$cpu" -v peak="$peak_mib" \
      -v pixels="$pixels" -v rr="$render_rate" -v rc="$render_cpu_per_pixel" 'BEGIN {
    render_s = pixels / rr; render_c = pixels * rc
    printf "  %-28s %8.1f s  %.1f Mpx/s  peak %5d MiB\n", name, s, pixels / s / 1e6, peak
    printf "  %-28s %8.1f s wall, %.0f s of %.0f s CPU (%.0f%%)\n", "  rendering", render_s, render_c, c, 100 * render_c / c
    printf "  %-28s %8.1f s wall, %.0f s of %.0f s CPU (%.0f%%)\n", "  encoding", s - render_s, c - render_c, c, 100 * (c - render_c) / c
  }'
  rm -f "$folder/poster.$extension"
done
