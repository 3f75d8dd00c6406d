#!/usr/bin/env bash
# The README's GNU parallel recipe, on this machine instead of over ssh:
# the parts of a poster as parallel's jobs, then the join, byte for byte
# the file of a single run.
#   parallel_poster_test.sh MORAVEL_RENDER
set -euo pipefail
render=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

options=(--kind julia --view -1.4 1.4 -1.1 1.1 --iterations 150 --size 250x181 --paint 1 1 10)
"$render" "${options[@]}" --quiet -o "$work/single.tif"

# As in README.md, without --sshlogin: every part a job, 4 at a time.
parallel --will-cite --halt now,fail=1 -j 4 \
  "$(printf '%q' "$render")" "$(printf ' %q' "${options[@]}")" --quiet --part {}/8 -o "$work/part-{}.png" ::: {0..7}
"$render" join --quiet -o "$work/poster.tif" "$work"/part-*.png

cmp "$work/single.tif" "$work/poster.tif" || { echo "FAIL: the joined poster differs from the single run's file" >&2; exit 1; }
echo PASS
