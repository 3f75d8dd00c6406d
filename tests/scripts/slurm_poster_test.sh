#!/usr/bin/env bash
# scripts/slurm-poster.sh on a real single-node Slurm cluster: a poster as
# an 8-part job array and a join, byte for byte the file of a single run;
# then a part that fails, submitted again alone with a new join. Every
# daemon started here is stopped, whatever way the test ends.
#   slurm_poster_test.sh MORAVEL_RENDER SLURM_POSTER_SCRIPT
set -euo pipefail
render=$1
submit=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/slurm_cluster.sh"

fail() { echo "FAIL: $*" >&2; cluster_show_logs; exit 1; }

[[ $(id -u) -eq 0 ]] || fail "the test cluster runs its daemons as root"
trap cluster_stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

cluster_start 8
work=$CLUSTER_DIR/work
mkdir -p "$work"
options=(--kind mandelbrot2 --view -2 0.7 -1.2 1.2 --iterations 300 --size 301x203 --paint 1.5 -0.5 0.25)
"$render" "${options[@]}" --quiet -o "$work/single.png"

# "parts job N (...)" and "join job M (...)"
job_ids() { sed -n 's/^\(parts\|join\) job \([0-9]*\) .*/\2/p' <<<"$1" | paste -sd' '; }
state_of() { cluster_job_states | awk -v id="$1" '$1 == id { print $2 }'; }

echo "== 8 parts and the join"
submitted=$("$submit" --parts 8 --render "$render" --folder "$work/parts" -o "$work/poster.png" -- "${options[@]}")
echo "$submitted"
read -r parts_job join_job <<<"$(job_ids "$submitted")"
[[ -n $parts_job && -n $join_job ]] || fail "no job ids in: $submitted"
cluster_wait_idle 60 || fail "the jobs did not end within a minute"
[[ $(state_of "$join_job") == COMPLETED ]] || fail "join job $join_job: $(state_of "$join_job")"
[[ $(cluster_job_states | grep -c COMPLETED) -eq 9 ]] || fail "not every task completed: $(cluster_job_states)"
cmp "$work/single.png" "$work/poster.png" || fail "the joined poster differs from the single run's file"

echo "== part 3 fails, is submitted again alone, then the join"
# A moravel-render that fails part 3 while the marker file is there.
flaky=$CLUSTER_DIR/flaky-render
cat >"$flaky" <<FLAKY
#!/usr/bin/env bash
[[ -e $CLUSTER_DIR/break-part-3 && " \$* " == *" --part 3/8 "* ]] && { echo "part 3 broken on purpose" >&2; exit 1; }
exec $(printf '%q' "$render") "\$@"
FLAKY
chmod +x "$flaky"
touch "$CLUSTER_DIR/break-part-3"
rm -rf "$work/parts" "$work/poster.png"
submitted=$("$submit" --parts 8 --render "$flaky" --folder "$work/parts" -o "$work/poster.png" -- "${options[@]}")
read -r parts_job join_job <<<"$(job_ids "$submitted")"
cluster_wait_idle 60 || fail "the jobs did not end within a minute"
[[ ! -e $work/poster.png ]] || fail "a poster was joined although part 3 failed"
[[ ! -e $work/parts/part-3.png ]] || fail "the failed part left a file"
grep -q "part 3 broken on purpose" "$work/parts/part-3.log" || fail "part 3's log does not tell its failure"

rm "$CLUSTER_DIR/break-part-3"
submitted=$("$submit" --parts 8 --tasks 3 --render "$flaky" --folder "$work/parts" -o "$work/poster.png" -- "${options[@]}")
echo "$submitted"
read -r parts_job join_job <<<"$(job_ids "$submitted")"
cluster_wait_idle 60 || fail "the jobs did not end within a minute"
[[ $(state_of "$join_job") == COMPLETED ]] || fail "join job $join_job after the retry: $(state_of "$join_job")"
cmp "$work/single.png" "$work/poster.png" || fail "the poster joined after the retry differs from the single run's file"
echo "PASS"
