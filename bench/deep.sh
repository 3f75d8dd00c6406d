#!/usr/bin/env bash
# The deep arithmetic's speed on the community's benchmark locations, with
# the bilinear steps and without them (the plain per-pixel perturbation loop
# with rebasing), side by side in one run:
#   bench/deep.sh [BUILD]            (default build/ci, which has the tests' support)
# For each location: the goal's picture on every processor with the
# bilinear steps, then a picture of a sixteenth of the pixels with single
# steps (the whole one would take hours at 600100 iterations), and the
# reference orbit's time and bytes per iteration. The goals, drawn with
# --escape 4 as these locations are: e1000 1920x1080 in <= 2 s on 15
# processors, flake 1920x1080 in <= 1 s, e1086 1024x1024 in <= 10 s, the
# table saving at least 50 times the steps, <= 200 bytes per reference
# iteration.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
bench=$build/bench/moravel_deep_bench
[[ -x $bench ]] || { cmake --preset ci >/dev/null && cmake --build --preset ci --target moravel_deep_bench >/dev/null; }
threads=$(nproc)
locations=tests/deep/locations
echo "# $(date -u +%F\ %T) on $threads processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
while read -r name size small; do
  echo "== $name"
  "$bench" "$locations/$name.txt" "$size" "$threads" bilinear
  "$bench" "$locations/$name.txt" "$small" "$threads" single
done <<'LIST'
e1000 1920x1080 480x270
flake 1920x1080 480x270
e1086 1024x1024 256x256
e50 1920x1080 480x270
LIST
