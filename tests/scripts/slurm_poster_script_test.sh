#!/usr/bin/env bash
# scripts/slurm-poster.sh against stand-ins of sbatch, squeue, scancel,
# sacct, sinfo and scontrol on PATH that record their calls: every mistake
# it can see here is refused before anything is submitted, and leaves
# nothing behind; a retry keeps the folder's plan (options, absolute paths,
# sbatch options) and its join waits for the earlier array; the jobs'
# scripts, run here as a node runs them, end every log with the line that
# says what they wrote or why not; --status reads a folder of written,
# running, stuck, missing and failed parts back, with the command that
# finishes the poster. A zoom video the same way: its refusals, its parts
# of keyframes and its video job, run as the nodes run them, give the
# single run's video and manifest; a keyframe lost is drawn again by the
# retry that --status gives.
#   slurm_poster_script_test.sh MORAVEL_RENDER SLURM_POSTER_SCRIPT
set -euo pipefail
render=$(realpath "$1")
script=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# --- The stand-ins: sbatch hands out job ids from 100 and records its
# arguments, one call a line (and refuses while STANDIN_DIR/refuse holds a
# number: the calls left before it does); squeue answers from the queue
# file ("JOB STATE REASON CPUS PARTITION" a line) for the jobs asked.
standin=$work/bin
mkdir -p "$standin"
export STANDIN_DIR=$work/slurm
mkdir -p "$STANDIN_DIR"
cat >"$standin/sbatch" <<'STANDIN'
#!/usr/bin/env bash
if [[ -f $STANDIN_DIR/refuse ]]; then
  left=$(cat "$STANDIN_DIR/refuse")
  if ((left == 0)); then echo "sbatch: error: Batch job submission failed: Invalid account or account/partition combination specified" >&2; exit 1; fi
  echo $((left - 1)) >"$STANDIN_DIR/refuse"
fi
id=$(cat "$STANDIN_DIR/next" 2>/dev/null || echo 100)
echo $((id + 1)) >"$STANDIN_DIR/next"
printf '%s\n' "$*" >>"$STANDIN_DIR/sbatch.calls"
echo "$id"
STANDIN
cat >"$standin/squeue" <<'STANDIN'
#!/usr/bin/env bash
ids="" format='%i %T %r %C %P'
while (($#)); do
  case $1 in
    -j) ids=$2; shift 2 ;;
    -o) format=$2; shift 2 ;;
    *) shift ;;
  esac
done
[[ -f $STANDIN_DIR/queue ]] || exit 0
while read -r id state reason cpus partition; do
  [[ -z $ids || ",$ids," == *",${id%%_*},"* ]] || continue
  line=${format//%i/$id} line=${line//%T/$state} line=${line//%r/$reason}
  line=${line//%C/${cpus:-1}} line=${line//%P/${partition:-main}}
  echo "$line"
done <"$STANDIN_DIR/queue"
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
# Two partitions: main (the default) of nodes with 8 CPUs, big with 32.
cat >"$standin/sinfo" <<'STANDIN'
#!/usr/bin/env bash
printf '%s\n' "main* 8 UNLIMITED" "main* 8 UNLIMITED" "big 32 UNLIMITED"
STANDIN
# scontrol: its configuration, and the jobs the controller still holds
# ("JobId=... JobState=... Reason=..." a line in the jobs file).
cat >"$standin/scontrol" <<'STANDIN'
#!/usr/bin/env bash
if [[ "$*" == "show config" ]]; then
  printf '%s\n' "KillWait                = 30 sec" "MaxArraySize            = 1001" "MaxJobCount             = 10000"
elif [[ $1 == -o && $2 == show && $3 == job ]]; then
  grep -E "^JobId=$4 |ArrayJobId=$4 " "$STANDIN_DIR/jobs" 2>/dev/null || { echo "slurm_load_jobs error: Invalid job id specified" >&2; exit 1; }
else
  exit 1
fi
STANDIN
chmod +x "$standin"/*
export PATH=$standin:$PATH
reset_slurm() { rm -f "$STANDIN_DIR"/*; }
calls() { cat "$STANDIN_DIR/sbatch.calls" 2>/dev/null || true; }
cancels() { cat "$STANDIN_DIR/scancel.calls" 2>/dev/null || true; }

picture=(--kind mandelbrot2 --view -2 0.7 -1.2 1.2 --iterations 80 --size 61x40 --paint 1.5 -0.5 0.25)

# --- Refused before submitting: status 2, the reason, no sbatch call, no
# plan and no folder left.
mkdir -p "$work/r" && touch "$work/a-file"
refusals=(
  # expected message | arguments (eval'd words)
  "unknown option '--iteration'|-o \$work/r/p.png -- --iteration 5"
  "--parts 300: a picture 40 rows high has at most 40 parts|--parts 300 -o \$work/r/p.png -- \${picture[*]}"
  "the poster '\$work/r/f.jpg' must be a .png, .tif, .tiff, .bmp or .dzi file|-o \$work/r/f.jpg -- \${picture[*]}"
  "'-o' is not a picture option|-o \$work/r/p.png -- \${picture[*]} -o x.png"
  "--sbatch --cpus-per-task=16: give the CPUs of each job as --cpus N|--sbatch --cpus-per-task=16 -o \$work/r/p.png -- \${picture[*]}"
  "--sbatch --array=1: the script sets that one itself|--sbatch --array=1 -o \$work/r/p.png -- \${picture[*]}"
  "not submitted: moravel-render refuses the poster's command line (status 1)|-o \$work/r/p.dzi -- \${picture[*]}"
  "invalid number of CPUs '0'|--cpus 0 -o \$work/r/p.png -- \${picture[*]}"
  # Only a poster submitted before has parts to render again or to join.
  "no plan in \$work/r/p.png.parts: --tasks works on a poster submitted before|--tasks 3 -o \$work/r/p.png -- \${picture[*]}"
  "no plan in \$work/r/p.png.parts: --join works on a poster submitted before|--join -o \$work/r/p.png"
  # What the cluster cannot run: more CPUs than a node has, more parts than an array.
  "--cpus 16: the largest node of partition main has 8 CPUs, so the jobs would wait for ever|--cpus 16 -o \$work/r/p.png -- \${picture[*]}"
  "--cpus 40: the largest node of partition big has 32 CPUs|--cpus 40 --sbatch --partition=big -o \$work/r/p.png -- \${picture[*]}"
  "--cpus 12: the largest node of partition main has 8 CPUs|--cpus 12 --sbatch -p --sbatch main -o \$work/r/p.png -- \${picture[*]}"
  "partition 'gpu' does not exist (sinfo lists big, main)|--sbatch --partition=gpu -o \$work/r/p.png -- \${picture[*]}"
  "part 1001: this cluster's job arrays end at task 1000 (MaxArraySize=1001), so a poster has at most 1001 parts here|--parts 1002 -o \$work/r/p.png -- \${picture[*]/61x40/20x1500}"
  # The join's output, as the join would find it.
  "the poster's folder \$work/nowhere does not exist|-o \$work/nowhere/p.png -- \${picture[*]}"
  "the poster's folder \$work/a-file is not a folder|-o \$work/a-file/p.png -- \${picture[*]}"
  "--folder \$work/a-file is not a folder|--folder \$work/a-file -o \$work/r/p.png -- \${picture[*]}"
  "cannot make the folder \$work/a-file/parts: \$work/a-file is not a folder|--folder \$work/a-file/parts -o \$work/r/p.png -- \${picture[*]}"
)
for case in "${refusals[@]}"; do
  reset_slurm
  eval "arguments=(${case#*|})"
  expected=$(eval "echo \"${case%%|*}\"")
  status=0
  output=$(MORAVEL_VIEWER_DIR=$work/nowhere "$script" --render "$render" "${arguments[@]}" 2>&1) || status=$?
  [[ $status -eq 2 ]] || fail "${arguments[*]}: status $status, not 2"
  [[ $output == *"$expected"* ]] || fail "${arguments[*]}: no '$expected' in: $output"
  [[ -z $(calls) ]] || fail "${arguments[*]}: submitted: $(calls)"
  [[ -z $(ls "$work/r") ]] || fail "${arguments[*]}: left $(ls "$work/r")"
done

# The join's output, with the viewer that moravel-render finds beside
# itself: what is in the way is refused whatever the parts would be, and a
# poster there already is replaced only when asked.
in_the_way=(
  # expected message | what is there (eval'd) | the poster and options (eval'd words)
  "'\$work/r/x.dzi' is a folder: the join cannot write the poster there|mkdir \$work/r/x.dzi|-o \$work/r/x.dzi"
  "'\$work/r/x.png' is a folder: the join cannot write the poster there|mkdir \$work/r/x.png|-o \$work/r/x.png"
  "'\$work/r/x.html' is a folder, not a poster's page: the join would refuse it|mkdir \$work/r/x.html|-o \$work/r/x.dzi"
  "'\$work/r/x.html' is a symbolic link, not a poster's page|ln -s elsewhere.html \$work/r/x.html|-o \$work/r/x.dzi"
  "'\$work/r/x_files' is a file, not a poster's folder|touch \$work/r/x_files|-o \$work/r/x.dzi"
  "\$work/r/x.png is there already: --replace lets the join replace it|touch \$work/r/x.png|-o \$work/r/x.png"
  "\$work/r/x.dzi is there already: --replace lets the join replace it|touch \$work/r/x.html|-o \$work/r/x.dzi"
  "'\$work/r/x.dzi' is a folder: the join cannot write the poster there|mkdir \$work/r/x.dzi|--replace -o \$work/r/x.dzi"
  "\$work/r/x.png.parts holds parts or logs but no plan: they are not this poster's|mkdir \$work/r/x.png.parts && touch \$work/r/x.png.parts/part-3.png|-o \$work/r/x.png"
  "\$work/r/x.png is there already|touch \$work/r/y.png && ln -s y.png \$work/r/x.png|-o \$work/r/x.png"
  "the poster's folder \$work/r/sub does not exist|ln -s sub/y.png \$work/r/x.png|-o \$work/r/x.png"
)
for case in "${in_the_way[@]}"; do
  IFS='|' read -r expected there arguments <<<"$case"
  reset_slurm
  rm -rf "$work/r" && mkdir "$work/r"
  eval "$there"
  before=$(ls -a "$work/r")
  eval "arguments=($arguments)"
  expected=$(eval "echo \"$expected\"")
  status=0
  output=$("$script" --render "$render" "${arguments[@]}" -- "${picture[@]}" 2>&1) || status=$?
  [[ $status -eq 2 && $output == *"$expected"* ]] || fail "with '$there': status $status, no '$expected' in: $output"
  [[ -z $(calls) ]] || fail "with '$there': submitted: $(calls)"
  [[ $(ls -a "$work/r") == "$before" ]] || fail "with '$there': the folder holds $(ls -a "$work/r")"
done
rm -rf "$work/r" && mkdir "$work/r"

# A folder the user may not write in: refused for the poster and for the
# parts alike. (Root may write anywhere: it asks as nobody.)
readonly_folder=$work/readonly
mkdir -p "$readonly_folder" "$work/r/writable"
chmod 755 "$work" "$readonly_folder" && chmod 777 "$work/r/writable" "$STANDIN_DIR"
as_someone_else() { if (($(id -u) == 0)); then setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; else chmod 555 "$readonly_folder" && "$@"; fi; }
for case in "cannot write the poster into $readonly_folder|-o $readonly_folder/p.png" \
  "cannot make the folder $readonly_folder/parts in $readonly_folder|--folder $readonly_folder/parts -o $work/r/writable/p.png"; do
  reset_slurm
  read -r -a arguments <<<"${case#*|}"
  status=0
  output=$(as_someone_else "$script" --render /nowhere/moravel-render "${arguments[@]}" -- "${picture[@]}" 2>&1) || status=$?
  [[ $status -eq 2 && $output == *"${case%%|*} (no permission, or a read-only file system); nothing submitted"* ]] ||
    fail "${arguments[*]} as another user: status $status: $output"
  [[ -z $(calls) && -z $(ls "$readonly_folder") ]] || fail "${arguments[*]} as another user: submitted or made something"
done
chmod 700 "$work" && rm -rf "$work/r/writable" "$readonly_folder"

# sbatch refuses: the plan and every folder made for it are gone again, and
# the status is 1. When it refuses the join alone, the parts are kept and
# the command that submits the join is given.
reset_slurm
echo 0 >"$STANDIN_DIR/refuse"
status=0
output=$("$script" --render "$render" --folder "$work/new/deep/parts" -o "$work/r/p.png" -- "${picture[@]}" 2>&1) || status=$?
[[ $status -eq 1 && $output == *"Invalid account"* && $output == *"sbatch refused: sbatch "* ]] || fail "a refused array: status $status: $output"
[[ ! -e $work/new ]] || fail "a refused array left $(find "$work/new")"
reset_slurm
echo 1 >"$STANDIN_DIR/refuse"
status=0
output=$("$script" --render "$render" --folder "$work/new/parts" -o "$work/r/p.png" -- "${picture[@]}" 2>&1) || status=$?
[[ $status -eq 1 && $output == *"parts job 100 (parts 0-7 of 8"* &&
  $output == *"the parts job 100 is in the queue without a join; once sbatch takes jobs again: $script --join --folder $work/new/parts"* ]] ||
  fail "a refused join: status $status: $output"
grep -qx "array=100 0-7" "$work/new/parts/poster.plan" || fail "the parts of a refused join are not in the plan"
rm -rf "$work/new"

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
  grep -qx "array=100 0-7" "$folder/poster.plan" && grep -qx "join=101 with 100 after -" "$folder/poster.plan" &&
  grep -qx "pair=moravel.view=-2 0.7 -1.2 1.2" "$folder/poster.plan" || fail "the plan does not record the parts, options, picture and jobs: $(cat "$folder/poster.plan")"

# Once there is a plan: contradictions refused, nothing submitted.
contradictions=(
  "holds the plan of a poster already|-o \$work/poster.png -- \${picture[*]}"
  "--parts 5 contradicts the plan's 8 parts|--tasks 3 --parts 5 --folder \$folder"
  "the options after -- contradict the plan's|--tasks 3 --folder \$folder -- --size 10x10"
  "-o \$work/other.png contradicts the plan's poster|--tasks 3 -o \$work/other.png --folder \$folder"
  "--tasks '8' names part 8, but the poster has 8 parts (0 to 7)|--tasks 8 --folder \$folder"
  "invalid part list --tasks '3x'|--tasks 3x --folder \$folder"
  "invalid limit '%0' in --tasks|--tasks 1-3%0 --folder \$folder"
  "invalid part list --tasks '18446744073709551617'|--tasks 18446744073709551617 --folder \$folder"
  "invalid number of CPUs '18446744073709551624'|--tasks 1 --cpus 18446744073709551624 --folder \$folder"
  "--cpus 9: the largest node of partition main has 8 CPUs|--tasks 3 --cpus 9 --folder \$folder"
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
# Once the first array has left the queue, the join waits for the new task
# alone; a limit of parts at once stays on the array.
reset_slurm
echo 104 >"$STANDIN_DIR/next"
output=$("$script" --tasks 2,5-6%2 --folder "$folder" 2>&1) || fail "the second retry failed: $output"
[[ $(calls) == *"--array=2,5-6%2 "* && $(calls) == *" --dependency=afterok:104 --kill-on-invalid-dep"* ]] ||
  fail "second retry's sbatch calls: $(calls)"
[[ $output == *"parts job 104 (parts 2,5-6 of 8 again, at most 2 at once, 2 CPUs each"* ]] || fail "the throttled retry says: $output"
[[ -z $(cancels) ]] || fail "cancelled with an empty queue: $(cancels)"

# Not on this machine: submitted, with a word that nothing was checked.
reset_slurm
output=$("$script" --render /nowhere/moravel-render -o "$work/elsewhere.png" -- "${picture[@]}" 2>&1) ||
  fail "a render program that is not here stopped the submission: $output"
[[ $output == *"'/nowhere/moravel-render' does not run on this machine: the options, the parts against the height and the poster's size were not checked here"* ]] ||
  fail "no word that nothing was checked: $output"
[[ $(calls | wc -l) -eq 2 ]] || fail "not submitted: $(calls)"
# Slurm that cannot be asked about its nodes: submitted, with a word that the CPUs were not checked.
reset_slurm
output=$(PATH=$work/no-sinfo:$PATH && mkdir -p "$work/no-sinfo" && printf '#!/bin/sh\necho "sinfo: error: Unable to contact slurm controller" >&2; exit 1\n' >"$work/no-sinfo/sinfo" &&
  chmod +x "$work/no-sinfo/sinfo" && "$script" --render "$render" --cpus 64 -o "$work/unasked.png" -- "${picture[@]}" 2>&1) ||
  fail "a cluster that cannot be asked stopped the submission: $output"
[[ $output == *"--cpus 64 not checked against the nodes (sinfo: sinfo: error: Unable to contact slurm controller)"* && $(calls | wc -l) -eq 2 ]] ||
  fail "no word that the CPUs were not checked: $output"

# --- The sbatch options are the plan's: every job of the poster and of its
# retries gets them, and the commands --status prints say them; options
# given with a retry take their place from then on.
reset_slurm
kept=$work/kept.png.parts
output=$("$script" --render "$render" --cpus 16 --sbatch --partition=big --sbatch "--comment=a poster" -o "$work/kept.png" -- "${picture[@]}" 2>&1) ||
  fail "the submission with sbatch options failed: $output"
[[ $(calls | grep -c -- "^--parsable --partition=big --comment=a poster --job-name=poster-") -eq 2 ]] ||
  fail "not every job has the sbatch options: $(calls)"
grep -qx "sbatch=--partition=big" "$kept/poster.plan" && grep -qx "sbatch=--comment=a poster" "$kept/poster.plan" ||
  fail "the plan does not keep the sbatch options: $(cat "$kept/poster.plan")"
reset_slurm
output=$("$script" --tasks 4 --folder "$kept" 2>&1) || fail "the retry with the plan's sbatch options failed: $output"
[[ $(calls | grep -c -- "^--parsable --partition=big --comment=a poster --job-name=poster-.* --cpus-per-task=16 ") -eq 2 ]] ||
  fail "the retry's jobs lost the sbatch options: $(calls)"
status_output=$("$script" --status --folder "$kept" 2>&1) || fail "--status failed: $status_output"
[[ $status_output == *" --tasks 0-7 --folder $kept --sbatch --partition=big --sbatch --comment=a\\ poster"* ]] ||
  fail "--status does not print the sbatch options: $status_output"
reset_slurm
output=$("$script" --tasks 5 --folder "$kept" --sbatch --partition=big --sbatch --time=2:00:00 2>&1) || fail "the retry with other sbatch options failed: $output"
[[ $(calls | grep -c -- "^--parsable --partition=big --time=2:00:00 --job-name=poster-") -eq 2 ]] || fail "the retry's own sbatch options: $(calls)"
grep -qx "sbatch=--time=2:00:00" "$kept/poster.plan" && ! grep -q "comment" "$kept/poster.plan" ||
  fail "the plan does not take the retry's sbatch options: $(cat "$kept/poster.plan")"

# --- The file of --from is read from where the poster was submitted, by
# every part and every retry, wherever they are started: a view.png of
# another picture in the retry's folder changes nothing. Should the file
# itself come to hold another picture, the retry and the part refuse it.
reset_slurm
mkdir -p "$work/here" "$work/there"
"$render" "${picture[@]}" --quiet -o "$work/here/view.png"
"$render" --kind julia --size 61x40 --quiet -o "$work/there/view.png"
relative=$work/relative.png.parts
(cd "$work/here" && "$script" --render "$render" --cpus 2 --folder ../relative.png.parts -o ../relative.png -- --from view.png) >/dev/null 2>&1 ||
  fail "the poster from a relative --from was not submitted"
grep -qx "option=$work/here/view.png" "$relative/poster.plan" || fail "the plan keeps --from as given: $(grep option= "$relative/poster.plan")"
grep -qx "poster=$work/relative.png" "$relative/poster.plan" || fail "the plan keeps the poster as given: $(grep poster= "$relative/poster.plan")"
reset_slurm
output=$(cd "$work/there" && "$script" --tasks 2 --folder ../relative.png.parts 2>&1) || fail "the retry from another folder failed: $output"
[[ $(calls) == *" --part-job $relative"* ]] || fail "the retry from another folder: $(calls)"
(cd "$work/there" && SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_JOB_ID=102 SLURM_CPUS_PER_TASK=2 \
  bash "$script" --part-job "$relative" >>"$relative/part-2.log" 2>&1) || fail "part 2 started in another folder: $(tail -n 1 "$relative/part-2.log")"
"$render" "${picture[@]}" --quiet --part 2/8 -o "$work/expected-part-2.png"
cmp -s "$work/expected-part-2.png" "$relative/part-2.png" || fail "part 2, started in another folder, is not the submitted picture's"
cp "$work/there/view.png" "$work/here/view.png"
reset_slurm
status=0
output=$("$script" --tasks 3 --folder "$relative" 2>&1) || status=$?
[[ $status -eq 2 && $output == *"the options describe another picture than the poster's plan: moravel.kind is 'julia' here, 'mandelbrot2' in the plan (does the file of --from hold another picture now?)"* ]] ||
  fail "a retry of another picture: status $status: $output"
[[ -z $(calls) ]] || fail "a retry of another picture submitted: $(calls)"
status=0
SLURM_ARRAY_TASK_ID=3 SLURM_ARRAY_JOB_ID=102 bash "$script" --part-job "$relative" >>"$relative/part-3.log" 2>&1 || status=$?
[[ $status -eq 2 && $(tail -n 1 "$relative/part-3.log") == "slurm-poster: part 3 of 8 failed after "[0-9]*:[0-9][0-9]": the options describe another picture than the poster's: moravel.kind is 'julia' here, 'mandelbrot2' in the plan" ]] ||
  fail "a part of another picture: status $status, $(tail -n 1 "$relative/part-3.log")"
[[ ! -e $relative/part-3.png ]] || fail "a part of another picture was written"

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
run_part() { # K [JOB]: the part's job, as Slurm starts it, its output appended to its log
  local status=0
  SLURM_ARRAY_TASK_ID=$1 SLURM_ARRAY_JOB_ID=${2:-100} SLURM_CPUS_PER_TASK=2 \
    bash "$script" --part-job "$jobs" >>"$jobs/part-$1.log" 2>&1 || status=$?
  echo "$status"
}
touch "$jobs/.part-0.png.Ab12Cd"  # what a killed attempt left
last_line() { tail -n 1 "$1"; }
echo "101 PENDING Dependency" >"$STANDIN_DIR/queue"  # the join, waiting for the parts
jobs_cases=(
  # part | status | the log's last line (a pattern)
  "0|0|slurm-poster: part 0 of 8 written: rows 0 to 4, part-0.png, in [0-9]*:[0-9][0-9]"
  "1|1|slurm-poster: part 1 of 8 failed after [0-9]*:[0-9][0-9]: status 1: moravel-render: part 1 broken on purpose"
  "2|137|slurm-poster: part 2 of 8 failed after [0-9]*:[0-9][0-9]: killed by SIGKILL (the out-of-memory killer, the time limit or an administrator)"
  "7|0|slurm-poster: part 7 of 8 written: rows 35 to 39, part-7.png, in [0-9]*:[0-9][0-9]"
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
# A join that has left the queue (the user cancelled it) is not the part's to cancel, nor to claim.
rm "$STANDIN_DIR/queue" "$STANDIN_DIR/scancel.calls"
claims=$(grep -c "cancelled the join" "$jobs/part-2.log")
run_part 2 >/dev/null
[[ -z $(cancels) && $(grep -c "cancelled the join" "$jobs/part-2.log") == "$claims" ]] || fail "a part cancelled a join that was gone: $(cancels)"
# A node without the program: said in the last line.
sed -i "s|^render=.*|render=/nowhere/moravel-render|" "$jobs/poster.plan"
status=$(run_part 5)
[[ $status == 127 && $(last_line "$jobs/part-5.log") == "slurm-poster: part 5 of 8 failed after "[0-9]*:[0-9][0-9]": /nowhere/moravel-render cannot render it on $(hostname) (status 127): "*"No such file or directory" ]] ||
  fail "part 5 without the program: status $status, $(last_line "$jobs/part-5.log")"
rm "$jobs/part-5.log"
sed -i "s|^render=.*|render=$flaky|" "$jobs/poster.plan"

# The join: it names the parts that are not written, then joins them all.
join_status=0
SLURM_JOB_ID=101 bash "$script" --join-job "$jobs" >>"$jobs/join.log" 2>&1 || join_status=$?
want="slurm-poster: join failed after [0-9]*:[0-9][0-9]: parts 1-6 not written (see slurm-poster --status)"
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
  "part 1: failed after [0-9]*:[0-9][0-9]: status 1: moravel-render: part 1 broken on purpose"
  "part 2: failed after [0-9]*:[0-9][0-9]: killed by SIGKILL (the out-of-memory killer, the time limit or an administrator)"
  "part 3: failed: killed with its job, no last line after \"slurm-poster: part 3 of 8 started on node7 as job 100_3 with 2 CPUs at 2026-01-01 10:00:00\""
  "part 4: running as job 100_4"
  "part 5: missing: never started"
  "part 6: failed: killed with its job, no last line after \"slurm-poster: part 6 of 8 started on node8 *; slurmstepd: error: Detected 1 oom_kill event in StepId=100_6.batch. (Slurm: OUT_OF_MEMORY)"
  "written: 2 of 8 (parts 0,7)"
  "join: failed after [0-9]*:[0-9][0-9]: parts 1-6 not written (see slurm-poster --status)"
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
[[ -z $(cancels) ]] || fail "a part cancelled the join after a success: $(cancels)"
touch "$work/.jobs.png.Xy12Zw"  # what a join killed mid-way left beside the poster
SLURM_JOB_ID=101 bash "$script" --join-job "$jobs" >>"$jobs/join.log" 2>&1 || fail "the join failed: $(last_line "$jobs/join.log")"
[[ ! -e $work/.jobs.png.Xy12Zw ]] || fail "the earlier join's temporary file is still there"
# shellcheck disable=SC2053
want="slurm-poster: join written: $work/jobs.png (61x40) in [0-9]*:[0-9][0-9]"
[[ $(last_line "$jobs/join.log") == $want ]] || fail "the join's last line: $(last_line "$jobs/join.log")"
"$render" "${picture[@]}" --quiet -o "$work/single.png"
cmp -s "$work/single.png" "$work/jobs.png" || fail "the joined poster differs from the single run's file"
status_output=$("$script" --status -o "$work/jobs.png" 2>&1) || fail "--status failed: $status_output"
[[ $status_output == *"written: 8 of 8 (parts 0-7)"* && $status_output == *"The poster is complete: $work/jobs.png"* ]] ||
  fail "--status of a complete poster: $status_output"
# The parts are no longer needed once the poster is complete.
rm "$jobs"/part-[0-5].png
status_output=$("$script" --status -o "$work/jobs.png" 2>&1) || fail "--status failed: $status_output"
[[ $status_output == *"written: 2 of 8 (parts 6-7); 6 removed since the join wrote the poster"* &&
  $status_output == *"join: written $work/jobs.png (61x40) in "* && $status_output == *"The poster is complete: $work/jobs.png"* &&
  $status_output != *"--tasks"* && $status_output != *"part 3:"* ]] || fail "--status of a complete poster without its parts: $status_output"
# A retry of the complete poster may replace it: it is the join's own.
reset_slurm
echo 102 >"$STANDIN_DIR/next"
output=$("$script" --tasks 0-5 --folder "$jobs" 2>&1) || fail "the retry of a complete poster failed: $output"
[[ $output == *"the join replaces the poster that this plan's join wrote"* ]] || fail "the retry of a complete poster says: $output"
for k in 0 1 2 3 4 5; do run_part "$k" 102 >/dev/null; done
SLURM_JOB_ID=103 bash "$script" --join-job "$jobs" >>"$jobs/join.log" 2>&1 || fail "the second join failed: $(last_line "$jobs/join.log")"
cmp -s "$work/single.png" "$work/jobs.png" || fail "the poster joined again differs from the single run's file"
# Another file in the poster's place: not the join's, and said so; a retry
# would replace it only when asked.
cp "$work/expected-part-2.png" "$work/jobs.png"
status_output=$("$script" --status -o "$work/jobs.png" 2>&1) || fail "--status failed: $status_output"
[[ $status_output == *"join: written $work/jobs.png (61x40) in "[0-9]*:[0-9][0-9]", but $work/jobs.png has been changed, replaced or removed since"* &&
  $status_output == *"$work/jobs.png is there, and is not the poster this plan's join wrote: the commands below replace it"* &&
  $status_output == *"Every part is written; to join them:"*"--join --folder $jobs --replace"* && $status_output != *"is complete"* ]] ||
  fail "--status of a poster replaced since the join: $status_output"
reset_slurm
status=0
output=$("$script" --join --folder "$jobs" 2>&1) || status=$?
[[ $status -eq 2 && $output == *"$work/jobs.png is there already: --replace lets the join replace it"* && -z $(calls) ]] ||
  fail "a join over a poster that is not the join's own: status $status: $output"

# --- A poster that appeared in its place after the submission: the join
# leaves it alone, and --status gives the join that replaces it.
reset_slurm
late=$work/late.png.parts
"$script" --render "$render" --parts 2 --cpus 2 -o "$work/late.png" -- "${picture[@]}" >/dev/null 2>&1 || fail "no plan for the late poster"
for k in 0 1; do SLURM_ARRAY_TASK_ID=$k SLURM_ARRAY_JOB_ID=100 bash "$script" --part-job "$late" >>"$late/part-$k.log" 2>&1; done
echo "the user's own" >"$work/late.png"
status=0
SLURM_JOB_ID=101 bash "$script" --join-job "$late" >>"$late/join.log" 2>&1 || status=$?
[[ $status -eq 1 && $(last_line "$late/join.log") == "slurm-poster: join failed after "[0-9]*:[0-9][0-9]": $work/late.png is there and is not the one this poster's join wrote: not replaced (--join --replace replaces it)" ]] ||
  fail "the join over the user's file: status $status, $(last_line "$late/join.log")"
[[ $(cat "$work/late.png") == "the user's own" ]] || fail "the join replaced the user's file"
status_output=$("$script" --status --folder "$late" 2>&1) || fail "--status failed: $status_output"
[[ $status_output == *"  $script --join --folder $late --replace"* ]] || fail "--status of a join that would not replace: $status_output"
reset_slurm
"$script" --join --replace --folder "$late" >/dev/null 2>&1 || fail "the join with --replace was not submitted"
grep -qx "replace=yes" "$late/poster.plan" || fail "the plan does not keep --replace"
SLURM_JOB_ID=102 bash "$script" --join-job "$late" >>"$late/join.log" 2>&1 || fail "the join with --replace failed: $(last_line "$late/join.log")"
cmp -s "$work/single.png" "$work/late.png" || fail "the join with --replace did not write the poster"
# A later retry whose join never ran: the log's last join is the earlier
# one, which speaks for itself and not for the latest.
reset_slurm
echo 103 >"$STANDIN_DIR/next"
"$script" --tasks 1 --folder "$late" >/dev/null 2>&1 || fail "the retry of the late poster was not submitted"
status_output=$("$script" --status --folder "$late" 2>&1) || fail "--status failed: $status_output"
[[ $status_output == *"join: not run: cancelled (job 104) by scancel or an administrator, or by Slurm when a part's job did not succeed; no part's log tells a failure"* &&
  $status_output == *"Every part is written; to join them:"*"  $script --join --folder $late"* && $status_output != *"complete"* ]] ||
  fail "--status of a later join that never ran: $status_output"

# --- How a part's end is told: Slurm's own line before its signal (the
# time limit, scancel), a SIGTERM from elsewhere, and the out-of-memory
# killer's, which Slurm reports after the part's last line.
reset_slurm
ends=$work/ends.png.parts
ending_render=$work/ending-render
cat >"$ending_render" <<ENDING
#!/usr/bin/env bash
# moravel-render, except that the parts end as Slurm and the system end them.
job_line() { echo "slurmstepd-node4: error: *** JOB \${SLURM_ARRAY_JOB_ID}_\${SLURM_ARRAY_TASK_ID} ON node4 CANCELLED AT 2026-01-01T11:00:00\$1 ***"; }
case " \$* " in
  *" --check "*) ;;
  *" --part 0/4 "*) job_line " DUE TO TIME LIMIT"; kill -TERM \$\$ ;;
  *" --part 1/4 "*) job_line ""; kill -TERM \$\$ ;;
  *" --part 2/4 "*) kill -TERM \$\$ ;;
  *" --part 3/4 "*) kill -KILL \$\$ ;;
esac
exec $(printf '%q' "$render") "\$@"
ENDING
chmod +x "$ending_render"
"$script" --render "$ending_render" --parts 4 --cpus 2 -o "$work/ends.png" -- "${picture[@]}" >/dev/null 2>&1 || fail "no plan for the ends"
ends_cases=(
  # part | status | the log's last line
  "0|143|slurm-poster: part 0 of 4 failed after [0-9]*:[0-9][0-9]: stopped by Slurm at the job's time limit (TIMEOUT; --sbatch --time=... gives a retry more)"
  "1|143|slurm-poster: part 1 of 4 failed after [0-9]*:[0-9][0-9]: cancelled (scancel, or an administrator)"
  "2|143|slurm-poster: part 2 of 4 failed after [0-9]*:[0-9][0-9]: stopped by SIGTERM (from another process, or the node shutting down)"
  "3|137|slurm-poster: part 3 of 4 failed after [0-9]*:[0-9][0-9]: killed by SIGKILL (the out-of-memory killer, the time limit or an administrator)"
)
for case in "${ends_cases[@]}"; do
  IFS='|' read -r k want line <<<"$case"
  status=0
  SLURM_ARRAY_TASK_ID=$k SLURM_ARRAY_JOB_ID=100 bash "$script" --part-job "$ends" >>"$ends/part-$k.log" 2>&1 || status=$?
  # shellcheck disable=SC2053
  [[ $status == "$want" && $(last_line "$ends/part-$k.log") == $line ]] || fail "part $k's end: status $status, $(last_line "$ends/part-$k.log")"
done
echo "slurmstepd-node4: error: Detected 1 oom_kill event in StepId=100_3.batch. Some of the step tasks have been OOM Killed." >>"$ends/part-3.log"
status_output=$("$script" --status --folder "$ends" 2>&1) || fail "--status failed: $status_output"
[[ $status_output == *"part 0: failed after "[0-9]*:[0-9][0-9]": stopped by Slurm at the job's time limit"* &&
  $status_output == *"part 3: failed after "[0-9]*:[0-9][0-9]": killed by SIGKILL (the out-of-memory killer, the time limit or an administrator); slurmstepd-node4: error: Detected 1 oom_kill event in StepId=100_3.batch."* ]] ||
  fail "--status of the ends: $status_output"

# --- Who cancelled a join that never ran: a part that failed (its own
# words, or Slurm's for a part killed with its job), or someone else when
# no part failed. Parts that wait for CPUs no node has never start, and
# --status says so rather than "nothing to do".
reset_slurm
who=$work/who.png.parts
"$script" --render "$render" --parts 3 --cpus 2 -o "$work/who.png" -- "${picture[@]}" >/dev/null 2>&1 || fail "no plan for the cancelled join"
for k in 0 1 2; do SLURM_ARRAY_TASK_ID=$k SLURM_ARRAY_JOB_ID=100 bash "$script" --part-job "$who" >>"$who/part-$k.log" 2>&1; done
status_output=$("$script" --status --folder "$who" 2>&1) || fail "--status failed: $status_output"
[[ $status_output == *"join: not run: cancelled (job 101) by scancel or an administrator, or by Slurm when a part's job did not succeed; no part's log tells a failure"* &&
  $status_output == *"Every part is written; to join them:"*"  $script --join --folder $who"* && $status_output != *"part 1"* ]] ||
  fail "--status of a join cancelled, nothing known of it: $status_output"
# What the controller still holds: cancelled while it waited, or by Slurm
# for a part's job that ended past its time limit after writing its part.
controller_cases=(
  "join: not run: cancelled (job 101) by scancel or an administrator; no part failed|JobId=101 JobName=poster-join JobState=CANCELLED Reason=Dependency Dependency=afterok:100_*"
  "join: not run: cancelled by Slurm (job 101): a part's job did not succeed|JobId=101 JobName=poster-join JobState=CANCELLED Reason=DependencyNeverSatisfied Dependency=afterok:100_*(failed)"
  "join: not run: cancelled by Slurm (job 101): the job of part 2 ended as TIMEOUT, although it wrote its part|JobId=102 ArrayJobId=100 ArrayTaskId=2 JobState=TIMEOUT Reason=TimeLimit Comment=a b"
)
for case in "${controller_cases[@]}"; do
  printf '%s\n' "JobId=100 ArrayJobId=100 ArrayTaskId=0 JobState=COMPLETED Reason=None" "${case#*|}" >"$STANDIN_DIR/jobs"
  status_output=$("$script" --status --folder "$who" 2>&1) || fail "--status failed: $status_output"
  [[ $status_output == *"${case%%|*}"* && $status_output == *"  $script --join --folder $who"* ]] ||
    fail "--status with the controller's '${case#*|}': $status_output"
done
rm "$STANDIN_DIR/jobs"
echo "101|CANCELLED by 0" >"$STANDIN_DIR/accounting"
status_output=$("$script" --status --folder "$who" 2>&1) || fail "--status failed: $status_output"
[[ $status_output == *"join: not run: cancelled by $(id -nu 0) (job 101); no part failed"* ]] || fail "--status of a join cancelled by root: $status_output"
rm "$who/part-1.png" && echo "slurm-poster: part 1 of 3 started on node2 as job 100_1 with 2 CPUs at 2026-01-01 10:00:00" >"$who/part-1.log"
status_output=$("$script" --status --folder "$who" 2>&1) || fail "--status failed: $status_output"
[[ $status_output == *"join: not run: cancelled by Slurm when part 1 of job 100 failed (job 101)"* ]] ||
  fail "--status of a join that Slurm cancelled: $status_output"
printf '%s\n' "100_1 PENDING PartitionConfig 16 main" >"$STANDIN_DIR/queue"
status_output=$("$script" --status --folder "$who" 2>&1) || fail "--status failed: $status_output"
[[ $status_output == *"part 1: pending as job 100_1 (PartitionConfig): asks for 16 CPUs, but the nodes of partition main have at most 8: it never starts"* &&
  $status_output == *"Part 1 never starts: cancel it and render it again with fewer CPUs:"*"  scancel 100_1"*"  $script --tasks 1 --cpus 8 --folder $who"* &&
  $status_output != *"Nothing to do"* ]] || fail "--status of a part that never starts: $status_output"

# Parts told alike are told once, however many there are.
reset_slurm
many=$work/many.png.parts
"$script" --render "$render" --parts 6 --cpus 2 -o "$work/many.png" -- "${picture[@]}" >/dev/null 2>&1 || fail "no plan for the many parts"
printf '%s\n' "100_0 PENDING Resources 2 main" "100_1 PENDING Resources 2 main" "100_2 PENDING Resources 2 main" \
  "100_3 RUNNING None 2 main" "101 PENDING Dependency 2 main" >"$STANDIN_DIR/queue"
status_output=$("$script" --status --folder "$many" 2>&1) || fail "--status failed: $status_output"
expected_lines="parts 0-2: pending as job 100_[0-2] (Resources)
part 3: running as job 100_3
parts 4-5: missing: never started"
[[ $(grep -E '^parts? [0-9]' <<<"$status_output") == "$expected_lines" ]] || fail "--status of parts alike: $status_output"

# --- A zoom video: seven keyframes (six doublings), in parts of them.
video=(--center -0.743643887037151 0.13182590420533 --zoom 64 --iterations 50 300 --size 160x90 --fps 10 --seconds 3.1 --quiet)
rm -rf "$work/r" && mkdir -p "$work/r"
zoom_refusals=(
  # expected message | arguments (eval'd words)
  "-o \$work/r/v.mp4 names a video: a zoom video's jobs are submitted as \$script zoom -o VIDEO -- OPTIONS|-o \$work/r/v.mp4 -- \${video[*]}"
  "the video '\$work/r/v.avi' must be a .mp4 or .mkv file or a folder of frames ending in '/'|zoom -o \$work/r/v.avi -- \${video[*]}"
  "--exact-frames draws no keyframes, so there are no parts to draw on the cluster|zoom -o \$work/r/v.mp4 -- \${video[*]} --exact-frames"
  "'--folder' is not a video option here: the video is -o VIDEO before '--', and the keyframes go to \$work/r/v.keyframes|zoom -o \$work/r/v.mp4 -- \${video[*]} --folder x"
  "'--keyframes' is not a video option here|zoom -o \$work/r/v.mp4 -- \${video[*]} --keyframes 1-2"
  "--parts 8: a video of 7 keyframes has at most 7 parts|zoom --parts 8 -o \$work/r/v.mp4 -- \${video[*]}"
  "not submitted: moravel-render refuses the video's command line (status 2)|zoom -o \$work/r/v.mp4 -- \${video[*]} --fps 0"
  "invalid value '0' for --fps|zoom -o \$work/r/v.mp4 -- \${video[*]} --fps 0"
  "'/nowhere/moravel-render' does not run on this machine: a video's parts are its keyframes, which only moravel-render zoom --check can count|zoom --render /nowhere/moravel-render -o \$work/r/v.mp4 -- \${video[*]}"
  "the video's folder \$work/nowhere does not exist|zoom -o \$work/nowhere/v.mp4 -- \${video[*]}"
  "--cpus 16: the largest node of partition main has 8 CPUs|zoom --cpus 16 -o \$work/r/v.mp4 -- \${video[*]}"
  "no plan in \$work/r/v.keyframes: --tasks works on a video submitted before (zoom -o VIDEO -- OPTIONS submits one)|zoom --tasks 1 -o \$work/r/v.mp4"
  "\$work/jobs.png.parts holds the plan of a poster (poster.plan), not of a video|zoom --status --folder \$work/jobs.png.parts"
)
for case in "${zoom_refusals[@]}"; do
  reset_slurm
  eval "arguments=(${case#*|})"
  expected=$(eval "echo \"${case%%|*}\"")
  status=0
  # The word "zoom" comes first, as for moravel-render.
  word=()
  [[ ${arguments[0]} != zoom ]] || word=(zoom) arguments=("${arguments[@]:1}")
  output=$("$script" ${word[@]+"${word[@]}"} --render "$render" "${arguments[@]}" 2>&1) || status=$?
  [[ $status -eq 2 && $output == *"$expected"* ]] || fail "${arguments[*]}: status $status, no '$expected' in: $output"
  [[ -z $(calls) ]] || fail "${arguments[*]}: submitted: $(calls)"
  [[ -z $(ls "$work/r") ]] || fail "${arguments[*]}: left $(ls "$work/r")"
done
# What stands where the video job writes.
video_in_the_way=(
  # expected message | what is there (eval'd) | the video
  "'\$work/r/v.mp4' is a folder: the video job cannot write the video there|mkdir \$work/r/v.mp4|\$work/r/v.mp4"
  "'\$work/r/v.mp4.sha256' is a folder: the video job cannot write the manifest there|mkdir \$work/r/v.mp4.sha256|\$work/r/v.mp4"
  "'\$work/r/frames' is not a folder: the video job cannot write the frames there|touch \$work/r/frames|\$work/r/frames/"
  "'\$work/r/frames' holds other files than frames: the video job would refuse it|mkdir \$work/r/frames && touch \$work/r/frames/frame-000000.png \$work/r/frames/notes.txt|\$work/r/frames/"
  "\$work/r/v.mkv is there already: --replace lets the video job replace it|touch \$work/r/v.mkv|\$work/r/v.mkv"
  "\$work/r/v.mp4 is there already: --replace lets the video job replace it|touch \$work/r/v.mp4.sha256|\$work/r/v.mp4"
)
for case in "${video_in_the_way[@]}"; do
  IFS='|' read -r expected there target <<<"$case"
  reset_slurm
  rm -rf "$work/r" && mkdir "$work/r"
  eval "$there"
  before=$(ls -a "$work/r")
  eval "target=$target"
  expected=$(eval "echo \"$expected\"")
  status=0
  output=$("$script" zoom --render "$render" -o "$target" -- "${video[@]}" 2>&1) || status=$?
  [[ $status -eq 2 && $output == *"$expected"* ]] || fail "with '$there': status $status, no '$expected' in: $output"
  [[ -z $(calls) && $(ls -a "$work/r") == "$before" ]] || fail "with '$there': submitted, or the folder holds $(ls -a "$work/r")"
done
rm -rf "$work/r"

# Submitted: three parts (keyframes 0-1, 2-3 and 4-6) and the video job,
# into the folder that moravel-render zoom takes of its own accord.
reset_slurm
keys=$work/zoom.keyframes
output=$("$script" zoom --parts 3 --cpus 2 --render "$render" -o "$work/zoom.mp4" -- "${video[@]}" 2>&1) ||
  fail "the video's submission failed: $output"
[[ $output == *"parts job 100 (parts 0-2 of 3, 2 CPUs each, logs in $keys/part-K.log)"* &&
  $output == *"video job 101 (after parts job 100 has succeeded; writes $work/zoom.mp4)"* &&
  $output == *"checked with $render: 31 frames of 160x90, 3 parts of 7 keyframes"* ]] || fail "the video's submission says: $output"
expected_calls="--parsable --job-name=zoom-parts --cpus-per-task=2 --array=0-2 --open-mode=append --output=$keys/part-%a.log $script --part-job $keys
--parsable --job-name=zoom-video --cpus-per-task=2 --dependency=afterok:100 --kill-on-invalid-dep=yes --open-mode=append --output=$keys/video.log $script --join-job $keys"
[[ $(calls) == "$expected_calls" ]] || fail "the video's sbatch calls:"$'\n'"$(calls)"$'\n'"wanted:"$'\n'"$expected_calls"
grep -qx "kind=zoom" "$keys/zoom.plan" && grep -qx "keyframes=7" "$keys/zoom.plan" && grep -qx "parts=3" "$keys/zoom.plan" &&
  grep -qx "pair=moravel.zoom=64" "$keys/zoom.plan" && grep -qx "size=31 frames of 160x90" "$keys/zoom.plan" ||
  fail "the video's plan: $(cat "$keys/zoom.plan")"
run_video_part() { # K [JOB]
  local status=0
  SLURM_ARRAY_TASK_ID=$1 SLURM_ARRAY_JOB_ID=${2:-100} SLURM_CPUS_PER_TASK=2 \
    bash "$script" --part-job "$keys" >>"$keys/part-$1.log" 2>&1 || status=$?
  echo "$status"
}
run_video_job() { # JOB
  local status=0
  SLURM_JOB_ID=$1 SLURM_CPUS_PER_TASK=2 bash "$script" --join-job "$keys" >>"$keys/video.log" 2>&1 || status=$?
  echo "$status"
}
touch "$keys/.keyframe-0003.png.Qw12Er"  # what a killed attempt of part 1 left
for case in "0|keyframes 0 to 1" "1|keyframes 2 to 3"; do
  k=${case%%|*}
  [[ $(run_video_part "$k") == 0 ]] || fail "video part $k failed: $(last_line "$keys/part-$k.log")"
  want="slurm-poster: part $k of 3 written: ${case#*|}, in [0-9]*:[0-9][0-9]"
  # shellcheck disable=SC2053
  [[ $(last_line "$keys/part-$k.log") == $want ]] ||
    fail "video part $k's log ends: $(last_line "$keys/part-$k.log")"
done
[[ ! -e $keys/.keyframe-0003.png.Qw12Er ]] || fail "the killed attempt's keyframe is still there"
[[ $(ls "$keys" | grep -c '^keyframe-') -eq 4 ]] || fail "parts 0 and 1 drew: $(ls "$keys")"
# The video job before part 2 has drawn its keyframes.
[[ $(run_video_job 101) == 1 ]] || fail "the video job ran without part 2"
want="slurm-poster: video failed after [0-9]*:[0-9][0-9]: part 2 not written (see slurm-poster --status)"
# shellcheck disable=SC2053
[[ $(last_line "$keys/video.log") == $want ]] ||
  fail "the video job without part 2: $(last_line "$keys/video.log")"
status_output=$("$script" --status --folder "$keys" 2>&1) || fail "--status of the video failed: $status_output"
[[ $status_output == *"video $work/zoom.mp4, 31 frames of 160x90: 3 parts in $keys"* &&
  $status_output == *"part 2: missing: never started"* && $status_output == *"written: 2 of 3 (parts 0-1)"* &&
  $status_output == *"video: failed after "[0-9]*:[0-9][0-9]": part 2 not written (see slurm-poster --status)"* &&
  $status_output == *"To finish the video, render the parts that are not written again (a new video job follows them):"*"  $script --tasks 2 --folder $keys"* ]] ||
  fail "--status of the video without part 2: $status_output"
[[ $(run_video_part 2) == 0 ]] || fail "video part 2 failed: $(last_line "$keys/part-2.log")"
want="slurm-poster: part 2 of 3 written: keyframes 4 to 6, in [0-9]*:[0-9][0-9]"
# shellcheck disable=SC2053
[[ $(last_line "$keys/part-2.log") == $want ]] || fail "video part 2's log ends: $(last_line "$keys/part-2.log")"
# Every keyframe drawn by a part, none left for the video job.
[[ $(ls "$keys" | grep -c '^keyframe-') -eq 7 ]] || fail "the parts drew: $(ls "$keys")"
[[ $(run_video_job 101) == 0 ]] || fail "the video job failed: $(last_line "$keys/video.log")"
want="slurm-poster: video written: $work/zoom.mp4 (31 frames of 160x90) in [0-9]*:[0-9][0-9]"
# shellcheck disable=SC2053
[[ $(last_line "$keys/video.log") == $want ]] ||
  fail "the video job's last line: $(last_line "$keys/video.log")"
"$render" zoom "${video[@]}" --folder "$work/single.keyframes" -o "$work/single.mp4"
cmp -s "$work/single.mp4" "$work/zoom.mp4" || fail "the video made of the parts differs from the single run's file"
cmp -s <(grep '^frame ' "$work/single.mp4.sha256") <(grep '^frame ' "$work/zoom.mp4.sha256") ||
  fail "the video's manifest differs from the single run's"
status_output=$("$script" --status -o "$work/zoom.mp4" 2>&1) && fail "--status -o VIDEO without the word: $status_output"
status_output=$("$script" zoom --status -o "$work/zoom.mp4" 2>&1) || fail "--status of the video failed: $status_output"
[[ $status_output == *"written: 3 of 3 (parts 0-2)"* && $status_output == *"The video is complete: $work/zoom.mp4"* ]] ||
  fail "--status of the complete video: $status_output"
# A keyframe lost: --status tells the part, and its retry draws it again
# with the plan's options; the new video job replaces the plan's own video.
rm "$keys/keyframe-0003.png"
status_output=$("$script" --status --folder "$keys" 2>&1) || fail "--status failed: $status_output"
[[ $status_output == *"The video is complete: $work/zoom.mp4"* ]] || fail "--status of the complete video without a keyframe: $status_output"
rm "$work/zoom.mp4"
status_output=$("$script" --status --folder "$keys" 2>&1) || fail "--status failed: $status_output"
[[ $status_output == *"part 1: missing: written once, but keyframe-0003.png is gone"* && $status_output == *"  $script --tasks 1 --folder $keys"* &&
  $status_output == *"video: written $work/zoom.mp4 (31 frames of 160x90) in "[0-9]*:[0-9][0-9]", but $work/zoom.mp4 has been changed, replaced or removed since"* ]] ||
  fail "--status of the video without keyframe 3: $status_output"
reset_slurm
echo 102 >"$STANDIN_DIR/next"
output=$("$script" --tasks 1 --folder "$keys" 2>&1) || fail "the video's retry failed: $output"
[[ $(calls) == *"--job-name=zoom-parts --cpus-per-task=2 --array=1 "*" --part-job $keys"* &&
  $output == *"video job 103 (after parts job 102 has succeeded; writes $work/zoom.mp4)"* ]] || fail "the video's retry: $output"$'\n'"$(calls)"
[[ $(run_video_part 1 102) == 0 && $(run_video_job 103) == 0 ]] || fail "the retry's jobs failed: $(last_line "$keys/video.log")"
cmp -s "$work/single.mp4" "$work/zoom.mp4" || fail "the video made again differs from the single run's file"
# A location file that holds another video by now: the retry and the part refuse it.
printf '%s\n' "re = -0.743643887037151" "im = 0.13182590420533" "zoom = 64" >"$work/dive.txt"
reset_slurm
"$script" zoom --render "$render" --parts 2 -o "$work/dive.mkv" -- --from "$work/dive.txt" --size 160x90 --seconds 3 --quiet >/dev/null 2>&1 ||
  fail "the video of a location file was not submitted"
sed -i 's/^zoom = 64/zoom = 128/' "$work/dive.txt"
reset_slurm
status=0
output=$("$script" --tasks 1 --folder "$work/dive.keyframes" 2>&1) || status=$?
[[ $status -eq 2 && $output == *"the options describe another video than the video's plan: moravel.zoom is '128' here, '64' in the plan (does the file of --from hold another video now?)"* ]] ||
  fail "a retry of another video: status $status: $output"
status=0
SLURM_ARRAY_TASK_ID=1 SLURM_ARRAY_JOB_ID=100 bash "$script" --part-job "$work/dive.keyframes" >>"$work/dive.keyframes/part-1.log" 2>&1 || status=$?
want="slurm-poster: part 1 of 2 failed after [0-9]*:[0-9][0-9]: the options describe another video than the video's: moravel.zoom is '128' here, '64' in the plan"
# shellcheck disable=SC2053
[[ $status -eq 2 && $(last_line "$work/dive.keyframes/part-1.log") == $want ]] ||
  fail "a video part of another video: status $status, $(last_line "$work/dive.keyframes/part-1.log")"
# A folder of PNG frames keeps its final /, and its keyframes go where moravel-render zoom keeps them.
reset_slurm
"$script" zoom --render "$render" --parts 2 -o "$work/frames/" -- "${video[@]}" >/dev/null 2>&1 || fail "the frames were not submitted"
grep -qx "poster=$work/frames/" "$work/frames.keyframes/zoom.plan" || fail "the frames' plan: $(cat "$work/frames.keyframes/zoom.plan")"
keys=$work/frames.keyframes
[[ $(run_video_part 0) == 0 && $(run_video_part 1) == 0 && $(run_video_job 101) == 0 ]] || fail "the frames' jobs failed: $(last_line "$keys/video.log")"
"$render" zoom "${video[@]}" --folder "$work/single.keyframes" -o "$work/single-frames/"
diff -r "$work/single-frames" "$work/frames" >/dev/null || fail "the frames made of the parts differ from the single run's"

if ((failures)); then
  echo "$failures $(((failures == 1)) && echo check || echo checks) failed"
  exit 1
fi
echo "PASS"
