#!/usr/bin/env bash
# scripts/slurm-poster.sh against stand-ins of sbatch, squeue, scancel and
# sacct on PATH that record their calls: every mistake it can see here is
# refused before anything is submitted; a retry keeps the folder's plan and
# its join waits for the earlier array; the jobs' scripts, run here as a
# node runs them, end every log with the line that says what they wrote or
# why not; --status reads a folder of written, running, missing and failed
# parts back, with the command that finishes the poster.
#   slurm_poster_script_test.sh MORAVEL_RENDER SLURM_POSTER_SCRIPT
set -euo pipefail
render=$(realpath "$1")
script=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# --- The stand-ins: sbatch hands out job ids from 100 and records its arguments, one call a line.
standin=$work/bin
mkdir -p "$standin"
export STANDIN_DIR=$work/slurm
mkdir -p "$STANDIN_DIR"
cat >"$standin/sbatch" <<'STANDIN'
#!/usr/bin/env bash
id=$(cat "$STANDIN_DIR/next" 2>/dev/null || echo 100)
echo $((id + 1)) >"$STANDIN_DIR/next"
printf '%s\n' "$*" >>"$STANDIN_DIR/sbatch.calls"
echo "$id"
STANDIN
cat >"$standin/squeue" <<'STANDIN'
#!/usr/bin/env bash
cat "$STANDIN_DIR/queue" 2>/dev/null || true
STANDIN
cat >"$standin/scancel" <<'STANDIN'
#!/usr/bin/env bash
printf '%s\n' "$*" >>"$STANDIN_DIR/scancel.calls"
STANDIN
cat >"$standin/sacct" <<'STANDIN'
#!/usr/bin/env bash
[[ -f $STANDIN_DIR/accounting ]] || { echo "sacct: error: Slurm accounting storage is disabled" >&2; exit 1; }
cat "$STANDIN_DIR/accounting"
STANDIN
chmod +x "$standin"/*
export PATH=$standin:$PATH
reset_slurm() { rm -f "$STANDIN_DIR"/*; }
calls() { cat "$STANDIN_DIR/sbatch.calls" 2>/dev/null || true; }
cancels() { cat "$STANDIN_DIR/scancel.calls" 2>/dev/null || true; }

picture=(--kind mandelbrot2 --view -2 0.7 -1.2 1.2 --iterations 80 --size 61x40 --paint 1.5 -0.5 0.25)

# --- Refused before submitting: status 2, the reason, no sbatch call, no plan left.
refusals=(
  # expected message | arguments (eval'd words)
  "unknown option '--iteration'|-o \$work/r/p.png -- --iteration 5"
  "--parts 300: a picture 40 rows high has at most 40 parts|--parts 300 -o \$work/r/p.png -- \${picture[*]}"
  "--tasks '40' names part 40, but the poster has 32 parts|--parts 32 --tasks 40 -o \$work/r/p.png -- \${picture[*]}"
  "invalid part list --tasks '3x'|--tasks 3x -o \$work/r/p.png -- \${picture[*]}"
  "the poster '\$work/r/f.jpg' must be a .png, .tif, .tiff, .bmp or .dzi file|-o \$work/r/f.jpg -- \${picture[*]}"
  "'-o' is not a picture option|-o \$work/r/p.png -- \${picture[*]} -o x.png"
  "--sbatch --cpus-per-task=16: give the CPUs of each job as --cpus N|--sbatch --cpus-per-task=16 -o \$work/r/p.png -- \${picture[*]}"
  "--sbatch --array=1: the script sets that one itself|--sbatch --array=1 -o \$work/r/p.png -- \${picture[*]}"
  "not submitted: moravel-render refuses the poster's command line (status 1)|-o \$work/r/p.dzi -- \${picture[*]}"
  "invalid number of CPUs '0'|--cpus 0 -o \$work/r/p.png -- \${picture[*]}"
)
for case in "${refusals[@]}"; do
  reset_slurm
  rm -rf "$work/r"
  eval "arguments=(${case#*|})"
  expected=$(eval "echo \"${case%%|*}\"")
  status=0
  output=$(MORAVEL_VIEWER_DIR=$work/nowhere "$script" --render "$render" "${arguments[@]}" 2>&1) || status=$?
  [[ $status -eq 2 ]] || fail "${arguments[*]}: status $status, not 2"
  [[ $output == *"$expected"* ]] || fail "${arguments[*]}: no '$expected' in: $output"
  [[ -z $(calls) ]] || fail "${arguments[*]}: submitted: $(calls)"
  [[ ! -e $work/r/p.png.parts/poster.plan ]] || fail "${arguments[*]}: left a plan"
done

# --- A poster submitted: the array, then the join after it, both with the CPUs they use.
reset_slurm
folder=$work/poster.png.parts
output=$("$script" --parts 8 --render "$render" -o "$work/poster.png" -- "${picture[@]}" 2>&1) ||
  fail "the submission failed: $output"
[[ $output == *"parts job 100 (parts 0-7 of 8, 4 CPUs each"* ]] || fail "no parts job in: $output"
[[ $output == *"join job 101 (after parts job 100 has succeeded; writes $work/poster.png)"* ]] || fail "no join job in: $output"
[[ $output == *"checked with $render: 61x40, 8 parts"* ]] || fail "not said what was checked: $output"
expected_calls="--parsable --job-name=poster-parts --cpus-per-task=4 --array=0-7 --open-mode=append --output=$folder/part-%a.log $script --part-job $folder
--parsable --job-name=poster-join --cpus-per-task=4 --dependency=afterok:100 --kill-on-invalid-dep=yes --open-mode=append --output=$folder/join.log $script --join-job $folder"
[[ $(calls) == "$expected_calls" ]] || fail "sbatch calls:"$'\n'"$(calls)"$'\n'"wanted:"$'\n'"$expected_calls"
grep -qx "parts=8" "$folder/poster.plan" && grep -qx "option=--size" "$folder/poster.plan" &&
  grep -qx "array=100 0-7" "$folder/poster.plan" && grep -qx "join=101 with 100 after -" "$folder/poster.plan" ||
  fail "the plan does not record the parts, options and jobs: $(cat "$folder/poster.plan")"

# Once there is a plan: contradictions refused, nothing submitted.
contradictions=(
  "holds the plan of a poster already|-o \$work/poster.png -- \${picture[*]}"
  "--parts 5 contradicts the plan's 8 parts|--tasks 3 --parts 5 --folder \$folder"
  "the options after -- contradict the plan's|--tasks 3 --folder \$folder -- --size 10x10"
  "-o \$work/other.png contradicts the plan's poster|--tasks 3 -o \$work/other.png --folder \$folder"
  "--tasks '8' names part 8, but the poster has 8 parts (0 to 7)|--tasks 8 --folder \$folder"
)
for case in "${contradictions[@]}"; do
  reset_slurm
  eval "arguments=(${case#*|})"
  expected=$(eval "echo \"${case%%|*}\"")
  status=0
  output=$("$script" "${arguments[@]}" 2>&1) || status=$?
  [[ $status -eq 2 && $output == *"$expected"* ]] || fail "${arguments[*]}: status $status, no '$expected' in: $output"
  [[ -z $(calls) ]] || fail "${arguments[*]}: submitted: $(calls)"
done

# A retry while the first array still runs: the plan's parts and options,
# the new join after the new task and every earlier array still queued;
# the earlier join, still waiting, gives way.
reset_slurm
echo 102 >"$STANDIN_DIR/next"
printf '%s\n' "100_6 RUNNING None" "100_7 PENDING Resources" "101 PENDING Dependency" >"$STANDIN_DIR/queue"
output=$("$script" --tasks 3 --cpus 2 -o "$work/poster.png" 2>&1) || fail "the retry failed: $output"
expected_calls="--parsable --job-name=poster-parts --cpus-per-task=2 --array=3 --open-mode=append --output=$folder/part-%a.log $script --part-job $folder
--parsable --job-name=poster-join --cpus-per-task=2 --dependency=afterok:102,afterany:100 --kill-on-invalid-dep=yes --open-mode=append --output=$folder/join.log $script --join-job $folder"
[[ $(calls) == "$expected_calls" ]] || fail "retry's sbatch calls:"$'\n'"$(calls)"$'\n'"wanted:"$'\n'"$expected_calls"
[[ $(cancels) == 101 ]] || fail "the earlier join was not cancelled: $(cancels)"
[[ $output == *"parts job 102 (parts 3 of 8 again"* && $output == *"join job 103 (after parts job 102 has succeeded and after the earlier parts job 100 ended"* ]] ||
  fail "the retry says: $output"
grep -qx "join=103 with 102 after 100" "$folder/poster.plan" && [[ $(grep -c '^option=' "$folder/poster.plan") -eq ${#picture[@]} ]] ||
  fail "the plan after the retry: $(cat "$folder/poster.plan")"
# A part that is itself still running or waiting is not rendered again beside itself.
for queued in "6|running as job 100_6" "7|pending as job 100_7 (Resources)"; do
  reset_slurm
  printf '%s\n' "100_6 RUNNING None" "100_7 PENDING Resources" >"$STANDIN_DIR/queue"
  status=0
  output=$("$script" --tasks "1,${queued%%|*}" --folder "$folder" 2>&1) || status=$?
  [[ $status -eq 2 && $output == *"part ${queued%%|*} is ${queued#*|}: wait for it, or cancel it first (scancel 100_${queued%%|*})"* ]] ||
    fail "a retry of a queued part: status $status: $output"
  [[ -z $(calls) ]] || fail "a retry of a queued part submitted: $(calls)"
done
# Once the first array has left the queue, the join waits for the new task alone.
reset_slurm
echo 104 >"$STANDIN_DIR/next"
output=$("$script" --tasks 2,5-6 --folder "$folder" 2>&1) || fail "the second retry failed: $output"
[[ $(calls) == *"--array=2,5-6 "* && $(calls) == *" --dependency=afterok:104 --kill-on-invalid-dep"* ]] ||
  fail "second retry's sbatch calls: $(calls)"
[[ -z $(cancels) ]] || fail "cancelled with an empty queue: $(cancels)"

# Not on this machine: submitted, with a word that nothing was checked.
reset_slurm
output=$("$script" --render /nowhere/moravel-render -o "$work/elsewhere.png" -- "${picture[@]}" 2>&1) ||
  fail "a render program that is not here stopped the submission: $output"
[[ $output == *"'/nowhere/moravel-render' does not run on this machine: the options, the parts against the height and the poster's size were not checked here"* ]] ||
  fail "no word that nothing was checked: $output"
[[ $(calls | wc -l) -eq 2 ]] || fail "not submitted: $(calls)"

# --- The jobs' scripts, run here as the nodes run them, on a plan of their own.
reset_slurm
flaky=$work/flaky-render
cat >"$flaky" <<FLAKY
#!/usr/bin/env bash
# moravel-render, except that part 1 fails and part 2 is killed as the system's out-of-memory killer does.
case " \$* " in
  *" --check "*) ;;
  *" --part 1/8 "*) echo "moravel-render: part 1 broken on purpose" >&2; exit 1 ;;
  *" --part 2/8 "*) kill -KILL \$\$ ;;
esac
exec $(printf '%q' "$render") "\$@"
FLAKY
chmod +x "$flaky"
jobs=$work/jobs.png.parts
"$script" --render "$flaky" --cpus 2 -o "$work/jobs.png" -- "${picture[@]}" >/dev/null 2>&1 || fail "no plan for the jobs"
run_part() { # K: the part's job, as Slurm starts it, its output appended to its log
  local status=0
  SLURM_ARRAY_TASK_ID=$1 SLURM_ARRAY_JOB_ID=100 SLURM_CPUS_PER_TASK=2 \
    bash "$script" --part-job "$jobs" >>"$jobs/part-$1.log" 2>&1 || status=$?
  echo "$status"
}
touch "$jobs/.part-0.png.Ab12Cd"  # what a killed attempt left
last_line() { tail -n 1 "$1"; }
jobs_cases=(
  # part | status | the log's last line (a pattern)
  "0|0|slurm-poster: part 0 of 8 written: rows 0 to 4, part-0.png, in 0:0?"
  "1|1|slurm-poster: part 1 of 8 failed after 0:0?: status 1: moravel-render: part 1 broken on purpose"
  "2|137|slurm-poster: part 2 of 8 failed after 0:0?: killed by SIGKILL (the out-of-memory killer, the time limit or an administrator)"
  "7|0|slurm-poster: part 7 of 8 written: rows 35 to 39, part-7.png, in 0:0?"
)
for case in "${jobs_cases[@]}"; do
  IFS='|' read -r k want line <<<"$case"
  status=$(run_part "$k")
  [[ $status == "$want" ]] || fail "part $k's job: status $status, not $want"
  # shellcheck disable=SC2053
  [[ $(last_line "$jobs/part-$k.log") == $line ]] || fail "part $k's log ends: $(last_line "$jobs/part-$k.log")"
  [[ $(head -n 1 "$jobs/part-$k.log") == "slurm-poster: part $k of 8 started on $(hostname) as job 100_$k with 2 CPUs at "* ]] ||
    fail "part $k's log starts: $(head -n 1 "$jobs/part-$k.log")"
done
[[ ! -e $jobs/.part-0.png.Ab12Cd ]] || fail "the earlier attempt's temporary file is still there"
[[ -f $jobs/part-0.png && ! -e $jobs/part-1.png && ! -e $jobs/part-2.png ]] || fail "parts written: $(ls "$jobs")"
[[ $(cancels) == $'101\n101' ]] || fail "a failed part did not cancel its own join (101): $(cancels)"
grep -qx "slurm-poster: cancelled the join job 101: it cannot join the poster without part 1" "$jobs/part-1.log" ||
  fail "part 1's log does not say that it cancelled the join"
# A node without the program: said in the last line.
sed -i "s|^render=.*|render=/nowhere/moravel-render|" "$jobs/poster.plan"
status=$(run_part 5)
[[ $status == 127 && $(last_line "$jobs/part-5.log") == "slurm-poster: part 5 of 8 failed after 0:0"?": /nowhere/moravel-render cannot render it on $(hostname) (status 127): "*"No such file or directory" ]] ||
  fail "part 5 without the program: status $status, $(last_line "$jobs/part-5.log")"
rm "$jobs/part-5.log"
sed -i "s|^render=.*|render=$flaky|" "$jobs/poster.plan"

# The join: it names the parts that are not written, then joins them all.
join_status=0
SLURM_JOB_ID=101 bash "$script" --join-job "$jobs" >>"$jobs/join.log" 2>&1 || join_status=$?
want="slurm-poster: join failed after 0:0?: parts 1-6 not written (see slurm-poster --status)"
# shellcheck disable=SC2053
[[ $join_status == 1 && $(last_line "$jobs/join.log") == $want ]] ||
  fail "join without parts 1-6: status $join_status, $(last_line "$jobs/join.log")"

# --- --status on that folder: parts 0 and 7 written, 1 failed, 2 killed,
# 3 killed with its whole job (only its first line), 4 running, 5 never
# started, 6 killed with its job and known to accounting.
echo "slurm-poster: part 3 of 8 started on node7 as job 100_3 with 2 CPUs at 2026-01-01 10:00:00" >"$jobs/part-3.log"
printf '%s\n' "slurm-poster: part 6 of 8 started on node8 as job 100_6 with 2 CPUs at 2026-01-01 10:00:00" \
  "slurmstepd: error: Detected 1 oom_kill event in StepId=100_6.batch." >"$jobs/part-6.log"
printf '%s\n' "100_4 RUNNING None" >"$STANDIN_DIR/queue"
printf '%s\n' "100_4|RUNNING" "100_6|OUT_OF_MEMORY" "101|CANCELLED by 0" >"$STANDIN_DIR/accounting"
status_output=$("$script" --status --folder "$jobs" 2>&1) || fail "--status failed: $status_output"
status_lines=(
  "poster $work/jobs.png, 61x40: 8 parts in $jobs"
  "part 1: failed after 0:0?: status 1: moravel-render: part 1 broken on purpose"
  "part 2: failed after 0:0?: killed by SIGKILL (the out-of-memory killer, the time limit or an administrator)"
  "part 3: failed: killed with its job, no last line after \"slurm-poster: part 3 of 8 started on node7 as job 100_3 with 2 CPUs at 2026-01-01 10:00:00\""
  "part 4: running as job 100_4"
  "part 5: missing: never started"
  "part 6: failed: killed with its job, no last line after \"slurm-poster: part 6 of 8 started on node8 *; slurmstepd: error: Detected 1 oom_kill event in StepId=100_6.batch. (Slurm: OUT_OF_MEMORY)"
  "written: 2 of 8 (parts 0,7)"
  "join: failed after 0:0?: parts 1-6 not written (see slurm-poster --status)"
  "  $script --tasks 1-3,5-6 --folder $jobs"
)
for line in "${status_lines[@]}"; do
  found=0
  while IFS= read -r printed; do
    # shellcheck disable=SC2053
    [[ $printed == $line ]] && found=1
  done <<<"$status_output"
  ((found)) || fail "--status does not print '$line' in:"$'\n'"$status_output"
done
[[ $status_output != *"part 0:"* && $status_output != *"part 7:"* ]] || fail "written parts listed one by one: $status_output"

# Every part written and joined: the poster is the single run's file, and --status says it is complete.
rm -f "$STANDIN_DIR/queue"
sed -i "s|^render=.*|render=$render|" "$jobs/poster.plan"  # flaky no more
for k in 1 2 3 4 5 6; do run_part "$k" >/dev/null; done
[[ $(cancels | wc -l) -eq 3 ]] || fail "a part cancelled the join after a success: $(cancels)"  # parts 1, 2 and 5 did
touch "$work/.jobs.png.Xy12Zw"  # what a join killed mid-way left beside the poster
SLURM_JOB_ID=101 bash "$script" --join-job "$jobs" >>"$jobs/join.log" 2>&1 || fail "the join failed: $(last_line "$jobs/join.log")"
[[ ! -e $work/.jobs.png.Xy12Zw ]] || fail "the earlier join's temporary file is still there"
# shellcheck disable=SC2053
want="slurm-poster: join written: $work/jobs.png (61x40) in 0:0?"
[[ $(last_line "$jobs/join.log") == $want ]] || fail "the join's last line: $(last_line "$jobs/join.log")"
"$render" "${picture[@]}" --quiet -o "$work/single.png"
cmp -s "$work/single.png" "$work/jobs.png" || fail "the joined poster differs from the single run's file"
status_output=$("$script" --status -o "$work/jobs.png" 2>&1)
[[ $status_output == *"written: 8 of 8 (parts 0-7)"* && $status_output == *"The poster is complete: $work/jobs.png"* ]] ||
  fail "--status of a complete poster: $status_output"

if ((failures)); then
  echo "$failures $(((failures == 1)) && echo check || echo checks) failed"
  exit 1
fi
echo "PASS"
