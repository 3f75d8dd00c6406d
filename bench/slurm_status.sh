#!/usr/bin/env bash
# How long scripts/slurm-poster.sh --status takes on a poster of PARTS parts
# (default 1000): a folder as a large run leaves it, read against stand-ins
# of squeue, sacct, sinfo and scontrol that answer at once, so that the time is the
# script's own. Of the parts, most are written, with logs of ten lines
# (progress lines, then the last line); every 20th failed, every 25th is
# running, every 50th was killed with its job, every 40th never started.
# Wall time of ROUNDS runs (default 5): each, then the fastest and the median.
#
#   bench/slurm_status.sh MORAVEL_RENDER [PARTS] [ROUNDS]
#
# SLURM_POSTER names another version of the script to time (the default is
# scripts/slurm-poster.sh beside this folder), to put two side by side.
#
# Not a test: the figures depend on the machine and on what else runs on it.
set -euo pipefail
render=$(realpath "$1")
parts=${2:-1000}
rounds=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
script=$(realpath "${SLURM_POSTER:-$here/../scripts/slurm-poster.sh}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Stand-ins that answer from files, as a quiet cluster would.
mkdir -p "$work/bin"
export BENCH_SLURM=$work/slurm
mkdir -p "$BENCH_SLURM"
cat >"$work/bin/sbatch" <<'STANDIN'
#!/usr/bin/env bash
id=$(cat "$BENCH_SLURM/next" 2>/dev/null || echo 100)
echo $((id + 1)) >"$BENCH_SLURM/next"
echo "$id"
STANDIN
cat >"$work/bin/squeue" <<'STANDIN'
#!/usr/bin/env bash
cat "$BENCH_SLURM/queue" 2>/dev/null || true
STANDIN
cat >"$work/bin/sacct" <<'STANDIN'
#!/usr/bin/env bash
cat "$BENCH_SLURM/accounting" 2>/dev/null || true
STANDIN
cat >"$work/bin/sinfo" <<'STANDIN'
#!/usr/bin/env bash
echo "main* 64 UNLIMITED"
STANDIN
# scontrol: the configuration, and the jobs as the controller holds them,
# one line of some 1200 characters a task, as scontrol -o prints them.
cat >"$work/bin/scontrol" <<'STANDIN'
#!/usr/bin/env bash
if [[ "$*" == "show config" ]]; then echo "MaxArraySize            = 100001"; exit 0; fi
[[ $4 == 100 ]] && exec cat "$BENCH_SLURM/controller"
echo "slurm_load_jobs error: Invalid job id specified" >&2
exit 1
STANDIN
cat >"$work/bin/scancel" <<'STANDIN'
#!/usr/bin/env bash
STANDIN
chmod +x "$work/bin"/*
export PATH=$work/bin:$PATH

folder=$work/poster.parts
"$script" --parts "$parts" --cpus 4 --render "$render" --folder "$folder" -o "$work/poster.png" -- \
  --kind mandelbrot2 --size "100x$parts" --iterations 50 >/dev/null

# The folder as the jobs leave it.
queue=() accounting=()
for ((k = 0; k < parts; ++k)); do
  log=$folder/part-$k.log
  started="slurm-poster: part $k of $parts started on node$((k % 37)) as job 100_$k with 4 CPUs at 2026-01-01 10:00:00"
  progress=()
  for ((i = 1; i <= 8; ++i)); do progress+=("moravel-render: $((i * 10))/100 rows $((i * 10))% 1.2 Mpixels/s 0:$((80 - i * 10)) left"); done
  if ((k % 25 == 7)); then
    printf '%s\n' "$started" "${progress[@]:0:3}" >"$log"
    queue+=("100_$k RUNNING None 4 main")
  elif ((k % 50 == 3)); then
    printf '%s\n' "$started" "${progress[@]:0:2}" "slurmstepd-node3: error: Detected 1 oom_kill event in StepId=100_$k.batch." >"$log"
    accounting+=("100_$k|OUT_OF_MEMORY")
  elif ((k % 40 == 11)); then
    :
  elif ((k % 20 == 5)); then
    printf '%s\n' "$started" "${progress[@]:0:4}" "moravel-render: Floating point overflow" \
      "slurm-poster: part $k of $parts failed after 0:41: status 1: moravel-render: Floating point overflow" >"$log"
  else
    printf '%s\n' "$started" "${progress[@]}" "slurm-poster: part $k of $parts written: rows $k to $k, part-$k.png, in 1:20" >"$log"
    : >"$folder/part-$k.png"
  fi
done
printf '%s\n' "${queue[@]}" "101 PENDING Dependency 4 main" >"$BENCH_SLURM/queue"
tail="Requeue=1 Restarts=0 BatchFlag=1 Reboot=0 ExitCode=0:0 RunTime=00:01:20 TimeLimit=UNLIMITED TimeMin=N/A $(printf 'Field%d=value%d ' {1..60})"
for ((k = 0; k < parts; ++k)); do
  echo "JobId=$((100 + k)) ArrayJobId=100 ArrayTaskId=$k JobName=poster-parts UserId=me(1000) GroupId=me(1000) JobState=COMPLETED Reason=None Dependency=(null) $tail"
done >"$BENCH_SLURM/controller"
printf '%s\n' "${accounting[@]}" >"$BENCH_SLURM/accounting"

echo "slurm-poster.sh --status of $parts parts ($(ls "$folder"/part-*.png | wc -l) written), $(nproc) processors"
times=()
for ((round = 1; round <= rounds; ++round)); do
  start=$(date +%s%N)
  "$script" --status --folder "$folder" >"$work/status.txt"
  end=$(date +%s%N)
  times+=("$(((end - start) / 1000000))")
  echo "round $round: ${times[-1]} ms"
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
echo "fastest $(head -n 1 <<<"$sorted") ms, median $(sed -n "$(((rounds + 1) / 2))p" <<<"$sorted") ms; $(wc -l <"$work/status.txt") lines printed"
