#!/usr/bin/env bash
# scripts/slurm-poster.sh on a real single-node Slurm cluster: what the
# cluster cannot run, or the join could not write, refused with nothing in
# the queue; a poster as an 8-part job array and a join, byte for byte the
# file of a single run, every log ending with what it wrote; then a part
# that fails and one killed on its node, told by --status, and the recovery
# that --status prints, run as it stands from another folder: the poster
# again the single run's file, its jobs in the partition first asked for;
# last a join that the user cancelled, told as such, and joined again. Every
# daemon started here is stopped, whatever way the test ends.
#   slurm_poster_test.sh MORAVEL_RENDER SLURM_POSTER_SCRIPT
set -euo pipefail
render=$(realpath "$1")
submit=$(realpath "$2")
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
partition_of() { sed -n "s/^JobId=$1 .* Partition=\([^ ]*\) .*/\1/p" "$CLUSTER_DIR/jobcomp.txt"; }

echo "== refused before anything is queued"
refusals=(
  # expected message | arguments (eval'd words)
  "no plan in \$work/none: --tasks works on a poster submitted before|--tasks 1 --folder \$work/none"
  "the poster's folder \$work/missing does not exist|-o \$work/missing/poster.png -- \${options[*]}"
  "--cpus 16: the largest node of partition main has 8 CPUs, so the jobs would wait for ever|--cpus 16 -o \$work/big.png -- \${options[*]}"
  "--cpus 9: the largest node of partition other has 8 CPUs|--cpus 9 --sbatch --partition=other -o \$work/big.png -- \${options[*]}"
  "part 1001: this cluster's job arrays end at task 1000 (MaxArraySize=1001)|--parts 1002 -o \$work/big.png -- \${options[*]/301x203/30x1100}"
)
for case in "${refusals[@]}"; do
  eval "arguments=(${case#*|})"
  expected=$(eval "echo \"${case%%|*}\"")
  status=0
  output=$("$submit" --render "$render" "${arguments[@]}" 2>&1) || status=$?
  [[ $status -eq 2 && $output == *"$expected"* ]] || fail "${arguments[*]}: status $status: $output"
done
[[ -z $(squeue -h -o %i) ]] || fail "refused posters reached the queue: $(squeue -h)"
[[ -z $(find "$work" -mindepth 1 -maxdepth 1 ! -name single.png) ]] || fail "refused posters left $(ls "$work")"

echo "== 8 parts and the join"
submitted=$("$submit" --parts 8 --cpus 1 --render "$render" --folder "$work/parts" -o "$work/poster.png" -- "${options[@]}")
echo "$submitted"
read -r parts_job join_job <<<"$(job_ids "$submitted")"
[[ -n $parts_job && -n $join_job ]] || fail "no job ids in: $submitted"
cluster_wait_idle 60 || fail "the jobs did not end within a minute"
[[ $(state_of "$join_job") == COMPLETED ]] || fail "join job $join_job: $(state_of "$join_job")"
[[ $(cluster_job_states | grep -c COMPLETED) -eq 9 ]] || fail "not every task completed: $(cluster_job_states)"
cmp "$work/single.png" "$work/poster.png" || fail "the joined poster differs from the single run's file"
for k in {0..7}; do
  [[ $(tail -n 1 "$work/parts/part-$k.log") == "slurm-poster: part $k of 8 written: rows "* ]] ||
    fail "part $k's log ends: $(tail -n 1 "$work/parts/part-$k.log")"
done
[[ $(tail -n 1 "$work/parts/join.log") == "slurm-poster: join written: $work/poster.png (301x203) in "* ]] ||
  fail "the join's log ends: $(tail -n 1 "$work/parts/join.log")"

echo "== part 3 fails, part 5 is killed on its node; --status tells the recovery"
# A moravel-render that fails part 3, and renders part 5 for ever (until it
# is killed), while the marker file is there: part 5 then draws a view within
# ulps of the cusp c = 1/4, whose orbits creep past the fixed point 1/2 for
# some 10^8 steps without repeating a state, so the kernels' search for
# repeated states cannot end them early.
flaky=$CLUSTER_DIR/flaky-render
cat >"$flaky" <<FLAKY
#!/usr/bin/env bash
if [[ -e $CLUSTER_DIR/break && " \$* " != *" --check "* ]]; then
  case " \$* " in
    *" --part 3/8 "*) echo "part 3 broken on purpose" >&2; exit 1 ;;
    *" --part 5/8 "*) echo \$\$ >$CLUSTER_DIR/part-5.pid; exec $(printf '%q' "$render") "\$@" --view 0.25 0.2500000000000004 -2e-16 2e-16 --iterations 2000000000 ;;
  esac
fi
exec $(printf '%q' "$render") "\$@"
FLAKY
chmod +x "$flaky"
touch "$CLUSTER_DIR/break"
rm -rf "$work/parts" "$work/poster.png"
# Submitted from a folder of its own, with names relative to it: the
# picture of --from is the view.png there. The recovery runs from another
# folder, whose view.png is another picture.
mkdir -p "$work/a" "$work/b"
"$render" "${options[@]}" --quiet -o "$work/a/view.png"
"$render" --kind julia --size 301x203 --quiet -o "$work/b/view.png"
submitted=$(cd "$work/a" && "$submit" --parts 8 --cpus 1 --render "$flaky" --sbatch --partition=other --folder ../parts -o ../poster.png -- --from view.png)
read -r parts_job join_job <<<"$(job_ids "$submitted")"
# Part 5 is under way once its temporary file is there: killed as the out-of-memory killer does.
cluster_wait 300 eval 'compgen -G "$work/parts/.part-5.png.??????" && [[ -s $CLUSTER_DIR/part-5.pid ]]' ||
  fail "part 5 did not start"
kill -KILL "$(cat "$CLUSTER_DIR/part-5.pid")"
cluster_wait_idle 60 || fail "the jobs did not end within a minute"
[[ ! -e $work/poster.png ]] || fail "a poster was joined although parts 3 and 5 failed"
[[ ! -e $work/parts/part-3.png && ! -e $work/parts/part-5.png ]] || fail "a failed part left its file"
compgen -G "$work/parts/.part-5.png.??????" >/dev/null || fail "the killed part left no temporary file (the test does not kill it mid-way)"
[[ $(state_of "$join_job") == CANCELLED ]] || fail "join job $join_job: $(state_of "$join_job"), not cancelled"
[[ $(tail -n 1 "$work/parts/part-3.log") == "slurm-poster: part 3 of 8 failed after "*": status 1: part 3 broken on purpose" ]] ||
  fail "part 3's log ends: $(tail -n 1 "$work/parts/part-3.log")"
[[ $(tail -n 1 "$work/parts/part-5.log") == "slurm-poster: part 5 of 8 failed after "*": killed by SIGKILL "* ]] ||
  fail "part 5's log ends: $(tail -n 1 "$work/parts/part-5.log")"

status=$("$submit" --status --folder "$work/parts")
echo "$status"
grep -q "^part 3: failed " <<<"$status" && grep -q "^part 5: failed .*killed by SIGKILL" <<<"$status" &&
  grep -qx "written: 6 of 8 (parts 0-2,4,6-7)" <<<"$status" || fail "--status does not tell parts 3 and 5"
grep -q "^join: not run: cancelled by part [35] when it failed (job $join_job)" <<<"$status" ||
  fail "--status does not tell why the join did not run"
recovery=$(grep -A1 "^To finish the poster" <<<"$status" | tail -n 1)
[[ $recovery == *" --tasks 3,5 --folder $work/parts --sbatch --partition=other" ]] || fail "--status gives no recovery: $recovery"

rm "$CLUSTER_DIR/break"
submitted=$(cd "$work/b" && eval "$recovery" 2>&1) || fail "the recovery from another folder was refused: $submitted"
echo "$submitted"
read -r parts_job join_job <<<"$(job_ids "$submitted")"
cluster_wait_idle 60 || fail "the jobs did not end within a minute"
[[ $(state_of "$join_job") == COMPLETED ]] || fail "join job $join_job after the retry: $(state_of "$join_job")"
cmp "$work/single.png" "$work/poster.png" || fail "the poster joined after the retry from another folder differs from the single run's file"
[[ $(partition_of "$join_job") == other && $(partition_of "$parts_job" | sort -u) == other ]] ||
  fail "the retry's jobs ran in partition $(partition_of "$join_job"), not the one first asked for"
! compgen -G "$work/parts/.part-5.png.??????" >/dev/null || fail "the killed attempt's temporary file is still there"
grep -q "^The poster is complete: $work/poster.png" <<<"$("$submit" --status --folder "$work/parts")" ||
  fail "--status does not call the poster complete"
# The parts are not needed once it is.
rm "$work/parts"/part-*.png
status=$("$submit" --status --folder "$work/parts")
grep -qx "The poster is complete: $work/poster.png" <<<"$status" && ! grep -q -- "--tasks" <<<"$status" ||
  fail "--status of the complete poster without its parts: $status"

echo "== the user cancels the join; --status tells it, and the join runs again with the plan's sbatch options"
# The parts wait until the gate is gone, so that the join still waits for them when it is cancelled.
gated=$CLUSTER_DIR/gated-render
cat >"$gated" <<GATED
#!/usr/bin/env bash
while [[ -e $CLUSTER_DIR/gate && " \$* " != *" --check "* && " \$* " == *" --part "* ]]; do sleep 0.1; done
exec $(printf '%q' "$render") "\$@"
GATED
chmod +x "$gated"
touch "$CLUSTER_DIR/gate"
submitted=$("$submit" --parts 4 --cpus 1 --render "$gated" --sbatch --partition=other -o "$work/cancelled.png" -- "${options[@]}")
read -r parts_job join_job <<<"$(job_ids "$submitted")"
scancel "$join_job"
cluster_wait 300 eval '[[ -z $(squeue -h -j '"$join_job"' -o %i 2>/dev/null) ]]' || fail "join job $join_job stays in the queue"
rm "$CLUSTER_DIR/gate"
cluster_wait_idle 60 || fail "the jobs did not end within a minute"
status=$("$submit" --status -o "$work/cancelled.png")
echo "$status"
grep -qx "join: not run: cancelled (job $join_job) by scancel or an administrator; no part failed" <<<"$status" ||
  fail "--status does not tell that the join was cancelled by someone"
again=$(grep -A1 "^Every part is written; to join them:" <<<"$status" | tail -n 1)
[[ $again == *" --join --folder $work/cancelled.png.parts --sbatch --partition=other" ]] || fail "--status gives no join: $again"
# Without the options: the plan's are taken.
submitted=$("$submit" --join --folder "$work/cancelled.png.parts" 2>&1) || fail "the join was not submitted again: $submitted"
read -r join_job <<<"$(job_ids "$submitted")"
cluster_wait_idle 60 || fail "the join did not end within a minute"
[[ $(state_of "$join_job") == COMPLETED ]] || fail "join job $join_job after the cancel: $(state_of "$join_job")"
[[ $(partition_of "$join_job") == other ]] || fail "the join ran in partition $(partition_of "$join_job"), not the plan's"
cmp "$work/single.png" "$work/cancelled.png" || fail "the poster joined after the cancel differs from the single run's file"
echo "PASS"
