#!/usr/bin/env bash
# Renders one poster on a Slurm cluster: a job array with one task per part
# (moravel-render --part K/N) and a join job that runs once every part has
# succeeded. What can be checked here is checked before anything is
# submitted; the poster's plan is kept in its folder, so that parts are
# rendered again with the very parts and options they had.
#
#   scripts/slurm-poster.sh [OPTION]... -o POSTER -- RENDER_OPTION...
#   scripts/slurm-poster.sh --tasks LIST (-o POSTER | --folder DIR) [OPTION]...
#   scripts/slurm-poster.sh --join (-o POSTER | --folder DIR) [OPTION]...
#   scripts/slurm-poster.sh --status (-o POSTER | --folder DIR)
#
#   --parts N          how many parts (array tasks), 1 to the poster's height (default 8)
#   --cpus N           CPUs for each part and for the join (sbatch --cpus-per-task,
#                      and moravel-render's threads; default 4)
#   --tasks LIST       render these parts again (Slurm's --array list, e.g. 3 or 2,5-6)
#                      with the parts and options of the folder's plan, then a new join
#                      that also waits for the poster's earlier jobs still in the queue;
#                      a part that is itself still queued or running is refused
#   --join             submit the join again (every part written, the poster not)
#   --status           which parts are written, waiting, running, missing or failed and
#                      why, and the command that finishes the poster
#   --folder DIR       the parts, their logs and the plan (default POSTER.parts);
#                      every node must see it (a shared file system)
#   --render PROGRAM   moravel-render as the nodes run it (default: moravel-render on the PATH)
#   --sbatch OPTION    passed to every sbatch call (repeatable), e.g. --sbatch --partition=big
#   -o POSTER          the joined picture: .png, .tif, .tiff, .bmp or .dzi
#
# Everything after "--" goes to every part as it is (--kind, --view, --size,
# --paint, --from, ...); --tile-format and --quiet go to the join as well.
# The parts are PNG files, FOLDER/part-K.png, each carrying the parameters
# the join checks; FOLDER/poster.plan records the poster, its parts and
# options, and every job submitted. When PROGRAM runs on this machine,
# `moravel-render --check` reads the options for the poster and its parts
# first (otherwise the script says that they were not checked). A refusal
# submits nothing and exits with status 2; a failed sbatch exits with 1.
# Each log (part-K.log, join.log) ends with one line that says what the job
# wrote, or why it did not.
set -euo pipefail
shopt -s nullglob

readonly kPlanName=poster.plan
readonly kPrefix=slurm-poster

die() { echo "$kPrefix: $*" >&2; exit 2; }
warn() { echo "$kPrefix: $*" >&2; }
clock() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }
absolute() { case $1 in /*) printf '%s' "$1" ;; *) printf '%s/%s' "$PWD" "$1" ;; esac; }
plural() { (($1 == 1)) && printf '%s' "$2" || printf '%s' "${3:-$2s}"; }

# --- The plan: one "key=value" a line, values as they are (no newlines).

plan_poster="" plan_parts="" plan_render="" plan_size="" plan_cpus=""
plan_options=() plan_arrays=() plan_joins=()

read_plan() {
  local file=$1/$kPlanName line key value
  [[ -f $file ]] || return 1
  plan_options=() plan_arrays=() plan_joins=()
  while IFS= read -r line; do
    [[ $line == \#* || -z $line ]] && continue
    key=${line%%=*} value=${line#*=}
    case $key in
      poster) plan_poster=$value ;;
      parts) plan_parts=$value ;;
      render) plan_render=$value ;;
      size) plan_size=$value ;;
      cpus) plan_cpus=$value ;;
      option) plan_options+=("$value") ;;
      array) plan_arrays+=("$value") ;;  # "JOB TASKS"
      join) plan_joins+=("$value") ;;    # "JOB with ARRAY|- after JOB,JOB|-"
    esac
  done <"$file"
  [[ -n $plan_poster && $plan_parts =~ ^[1-9][0-9]*$ ]] || die "$file is not a poster's plan"
}

write_plan() {
  local folder=$1 temporary=$1/.$kPlanName.new value
  {
    echo "# The plan of one poster, kept by slurm-poster.sh: every retry renders these parts."
    echo "poster=$poster"
    echo "parts=$parts"
    echo "render=$render"
    echo "cpus=$cpus"
    [[ -z $size ]] || echo "size=$size"
    for value in ${render_options[@]+"${render_options[@]}"}; do echo "option=$value"; done
    for value in ${plan_arrays[@]+"${plan_arrays[@]}"}; do echo "array=$value"; done
    for value in ${plan_joins[@]+"${plan_joins[@]}"}; do echo "join=$value"; done
  } >"$temporary"
  mv -f "$temporary" "$folder/$kPlanName"
}

# --- Lists of parts in Slurm's --array form.

# The parts of LIST ("3", "2,5-6", "0-15:4", "%N" ignored), one a line; dies
# on a malformed one or one outside 0 .. parts - 1.
expand_tasks() {
  local list=${1%\%*} parts=$2 element first last step k
  [[ -n $list ]] || die "no parts in --tasks '$1'"
  local -a elements
  IFS=, read -r -a elements <<<"$list"
  for element in "${elements[@]}"; do
    if [[ $element =~ ^([0-9]+)(-([0-9]+)(:([1-9][0-9]*))?)?$ ]]; then
      first=$((10#${BASH_REMATCH[1]})) last=$((10#${BASH_REMATCH[3]:-$first})) step=$((10#${BASH_REMATCH[5]:-1}))
    else
      die "invalid part list --tasks '$1' (numbers and ranges such as 3 or 2,5-6)"
    fi
    ((first <= last)) || die "invalid range '$element' in --tasks '$1'"
    ((last < parts)) || die "--tasks '$1' names part $last, but the poster has $parts $(plural "$parts" part) (0 to $((parts - 1)))"
    for ((k = first; k <= last; k += step)); do echo "$k"; done
  done | sort -nu
}

# Numbers (one a line, sorted) as "0-2,5,7-8".
compress_list() {
  awk 'NR == 1 { first = last = $1; next }
       $1 == last + 1 { last = $1; next }
       { printf "%s%s,", first, (last > first ? "-" last : ""); first = last = $1 }
       END { if (NR) printf "%s%s\n", first, (last > first ? "-" last : "") }'
}

# --- The lines the jobs write, and what --status reads back.

# The lines of the last attempt in LOG: from its last line "slurm-poster: WHO started".
last_attempt() {
  local log=$1 who=$2
  [[ -f $log ]] || return 0
  awk -v start="$kPrefix: $who started" 'index($0, start) == 1 { n = 0 } { lines[++n] = $0 }
       END { if (index(lines[1], start) == 1) for (i = 1; i <= n; ++i) print lines[i] }' "$log"
}

# Why an attempt failed, from its lines: moravel-render's last message (not
# a progress line), else the last line that is not ours.
failure_reason() {
  local lines=$1 reason
  lines=$(grep -Ev '^moravel-render: [0-9]+/[0-9]+ rows ' <<<"$lines") || true
  reason=$(grep -E '^moravel-render: ' <<<"$lines" | tail -n 1) || true
  [[ -n $reason ]] || reason=$(grep -Ev "^$kPrefix: " <<<"$lines" | tail -n 1) || true
  printf '%s' "${reason:-no message}"
}

signal_reason() {
  local status=$1 name
  name=$(kill -l $((status - 128)) 2>/dev/null) || name=$((status - 128))
  case $name in
    KILL) echo "killed by SIGKILL (the out-of-memory killer, the time limit or an administrator)" ;;
    TERM) echo "stopped by SIGTERM (scancel, the time limit or the node shutting down)" ;;
    *) echo "ended by SIG$name" ;;
  esac
}

# --- On the nodes: one part, or the join, with its first and last lines.

# The last line of a part or of the join, then the exit with its status.
finish_job() {
  local who=$1 status=$2 started=$3 what=$4 log=$5 reason
  local took
  took=$(clock $((SECONDS - started)))
  if ((status == 0)); then
    echo "$kPrefix: $who written: $what in $took"
    exit 0
  fi
  if ((status > 128)); then
    reason=$(signal_reason "$status")
  else
    reason="status $status: $(failure_reason "$(last_attempt "$log" "$who")")"
  fi
  echo "$kPrefix: $who failed after $took: $reason"
  exit "$status"
}

# The join submitted with this array cannot run without this part: cancel
# it now rather than when the array's last task ends.
cancel_own_join() {
  local folder=$1 array=$2 who=$3 entry id with
  read_plan "$folder" || return 0  # the join may have been recorded since the part started
  for entry in ${plan_joins[@]+"${plan_joins[@]}"}; do
    read -r id _ with _ <<<"$entry"
    if [[ $with == "$array" ]] && command -v scancel >/dev/null; then
      scancel "$id" 2>/dev/null && echo "$kPrefix: cancelled the join job $id: it cannot join the poster without $who"
    fi
  done
  return 0
}

run_part_job() {
  local folder=$1 k=${SLURM_ARRAY_TASK_ID:?the part job runs as a task of a job array}
  read_plan "$folder" || { echo "$kPrefix: no plan in $folder"; exit 2; }
  local who="part $k of $plan_parts" log=$folder/part-$k.log started=$SECONDS status=0
  local cpus=${SLURM_CPUS_PER_TASK:-}
  # First, so that even a part killed with its job leaves a trace.
  echo "$kPrefix: $who started on $(hostname) as job ${SLURM_ARRAY_JOB_ID:-?}_$k${cpus:+ with $cpus $(plural "$cpus" CPU)} at $(date '+%F %T')"
  [[ -z $cpus ]] || export MORAVEL_THREADS=${MORAVEL_THREADS:-$cpus}
  # Slurm's SIGTERM reaches moravel-render too; trapped here, the last line is written once it has ended.
  trap : TERM
  rm -f -- "$folder"/.part-"$k".png.??????  # what an earlier attempt killed mid-way left
  local target=$folder/part-$k.png check rows
  check=$("$plan_render" "${plan_options[@]}" --part "$k/$plan_parts" --check -o "$target" 2>&1) || status=$?
  if ((status != 0)); then
    echo "$check"
    cancel_own_join "$folder" "${SLURM_ARRAY_JOB_ID:-}" "part $k"
    echo "$kPrefix: $who failed after $(clock $((SECONDS - started))): $plan_render cannot render it on $(hostname) (status $status): $(tail -n 1 <<<"$check")"
    exit "$status"
  fi
  rows=$(sed -n 's/^rows=//p' <<<"$check")
  "$plan_render" "${plan_options[@]}" --part "$k/$plan_parts" -o "$target" || status=$?
  ((status == 0)) || cancel_own_join "$folder" "${SLURM_ARRAY_JOB_ID:-}" "part $k"
  finish_job "$who" "$status" "$started" "rows ${rows% *} to $((${rows#* } - 1)), ${target##*/}," "$log"
}

# The poster's own options for the join: --tile-format and --quiet.
join_options() {
  local i
  for ((i = 0; i < ${#plan_options[@]}; ++i)); do
    case ${plan_options[i]} in
      --quiet) echo --quiet ;;
      --tile-format) echo --tile-format; echo "${plan_options[i + 1]:-}" ;;
    esac
  done
}

run_join_job() {
  local folder=$1
  read_plan "$folder" || { echo "$kPrefix: no plan in $folder"; exit 2; }
  local who=join log=$folder/join.log started=$SECONDS status=0 k
  local cpus=${SLURM_CPUS_PER_TASK:-}
  echo "$kPrefix: $who started on $(hostname) as job ${SLURM_JOB_ID:-?}${cpus:+ with $cpus $(plural "$cpus" CPU)} at $(date '+%F %T')"
  [[ -z $cpus ]] || export MORAVEL_THREADS=${MORAVEL_THREADS:-$cpus}
  trap : TERM
  local files=() missing=()
  for ((k = 0; k < plan_parts; ++k)); do
    files+=("$folder/part-$k.png")
    [[ -f $folder/part-$k.png ]] || missing+=("$k")
  done
  if ((${#missing[@]})); then
    echo "$kPrefix: $who failed after $(clock $((SECONDS - started))): $(plural ${#missing[@]} part) $(printf '%s\n' "${missing[@]}" | compress_list) not written (see $kPrefix --status)"
    exit 1
  fi
  local base=${plan_poster##*/} directory=${plan_poster%/*}
  # What an earlier join killed mid-way left: a temporary file, or a poster's temporary folder.
  rm -f -- "$directory/.$base".??????
  [[ ${base,,} != *.dzi ]] || rm -rf -- "$directory/.${base%.*}.dzi-"??????
  local options=()
  mapfile -t options < <(join_options)
  "$plan_render" join ${options[@]+"${options[@]}"} -o "$plan_poster" "${files[@]}" || status=$?
  finish_job "$who" "$status" "$started" "$plan_poster${plan_size:+ ($plan_size)}" "$log"
}

# --- Slurm's view of the poster's jobs.

declare -A queue_state=()    # "JOB_TASK" or "JOB" -> "STATE REASON"
declare -A account_state=()  # the same from sacct, when accounting is there

# The jobs of the plan still in the queue. When squeue cannot tell, returns 1
# with its words in queue_problem.
queue_problem=""
ask_the_queue() {
  local ids=() entry line listed status=0
  for entry in ${plan_arrays[@]+"${plan_arrays[@]}"} ${plan_joins[@]+"${plan_joins[@]}"}; do ids+=("${entry%% *}"); done
  ((${#ids[@]})) || return 0
  command -v squeue >/dev/null || { queue_problem="squeue is not on this machine"; return 1; }
  listed=$(IFS=,; squeue -h -r -j "${ids[*]}" -o '%i %T %r' 2>&1) || status=$?
  # Jobs that have all left the queue are "invalid" to squeue.
  if ((status != 0)) && [[ $listed != *"Invalid job id"* ]]; then
    queue_problem="squeue: $(tail -n 1 <<<"$listed")"
    return 1
  fi
  while read -r line; do
    [[ $line =~ ^[0-9] ]] && queue_state[${line%% *}]=${line#* }
  done <<<"$listed"
  if command -v sacct >/dev/null; then
    while IFS='|' read -r id state; do
      [[ -n $id ]] && account_state[$id]=$state
    done < <(IFS=,; sacct -n -P -X -j "${ids[*]}" -o JobID,State 2>/dev/null || true)
  fi
}

in_queue() { [[ -n ${queue_state[$1]:-} ]]; }

# The arrays of the plan that still have a task in the queue.
arrays_in_queue() {
  local entry id task
  for entry in ${plan_arrays[@]+"${plan_arrays[@]}"}; do
    id=${entry%% *}
    for task in "${!queue_state[@]}"; do
      if [[ ${task%%_*} == "$id" ]]; then echo "$id"; break; fi
    done
  done
}

# The queue's task of part K, latest array first: "JOB_K STATE REASON", or nothing.
part_in_queue() {
  local k=$1 i id
  for ((i = ${#plan_arrays[@]} - 1; i >= 0; --i)); do
    id=${plan_arrays[i]%% *}
    if in_queue "${id}_$k"; then echo "${id}_$k ${queue_state[${id}_$k]}"; return; fi
  done
}

# What accounting says of part K's latest task: a state, or nothing.
part_accounted() {
  local k=$1 i id
  for ((i = ${#plan_arrays[@]} - 1; i >= 0; --i)); do
    id=${plan_arrays[i]%% *}
    if [[ -n ${account_state[${id}_$k]:-} ]]; then echo "${account_state[${id}_$k]}"; return; fi
  done
}

# --- --status

# One part as "CLASS|TEXT": written, queued, failed or missing, and what to say of it.
part_status() {
  local folder=$1 k=$2 who="part $k of $plan_parts" queued lines last accounted
  queued=$(part_in_queue "$k")
  lines=$(last_attempt "$folder/part-$k.log" "$who")
  last=$(tail -n 1 <<<"$lines")
  accounted=$(part_accounted "$k")
  if [[ -f $folder/part-$k.png ]]; then
    echo "written|written"
  elif [[ -n $queued ]]; then
    echo "queued|$(queue_text "$queued")"
  elif [[ -z $lines ]]; then
    echo "missing|missing: never started${accounted:+ (Slurm: $accounted)}"
  elif [[ $last == "$kPrefix: $who failed "* ]]; then
    echo "failed|failed ${last#"$kPrefix: $who failed "}${accounted:+ (Slurm: $accounted)}"
  elif [[ $last == "$kPrefix: $who written: "* ]]; then
    echo "missing|missing: written once, but part-$k.png is gone"
  else
    local reason
    reason=$(grep -E '^slurmstepd: ' <<<"$lines" | tail -n 1) || true
    echo "failed|failed: killed with its job, no last line after \"${lines%%$'\n'*}\"${reason:+; $reason}${accounted:+ (Slurm: $accounted)}"
  fi
}

# "JOB STATE REASON" of squeue as "running as job JOB", "pending as job JOB (REASON)".
queue_text() {
  local job state reason
  read -r job state reason <<<"$1"
  [[ $reason == None ]] && reason=""
  echo "${state,,} as job $job${reason:+ ($reason)}"
}

show_status() {
  local folder=$1 k line state
  local -a written=() queued=() redo=()
  echo "poster $plan_poster${plan_size:+, $plan_size}: $plan_parts $(plural "$plan_parts" part) in $folder"
  ask_the_queue || echo "(the queue could not be asked, $queue_problem: parts shown missing or failed may be queued again)"
  for ((k = 0; k < plan_parts; ++k)); do
    line=$(part_status "$folder" "$k")
    state=${line%%|*} line=${line#*|}
    case $state in
      written) written+=("$k") ;;
      queued) queued+=("$k"); echo "part $k: $line" ;;
      *) redo+=("$k"); echo "part $k: $line" ;;
    esac
  done
  echo "written: ${#written[@]} of $plan_parts${written[*]:+ (parts $(printf '%s\n' "${written[@]}" | compress_list))}"

  local join_line="" entry id lines last
  if ((${#plan_joins[@]})); then
    entry=${plan_joins[${#plan_joins[@]} - 1]} id=${entry%% *}
    lines=$(last_attempt "$folder/join.log" join)
    last=$(tail -n 1 <<<"$lines")
    if in_queue "$id"; then
      join_line="$(queue_text "$id ${queue_state[$id]}")"
    elif [[ $last == "$kPrefix: join written: "* && -e $plan_poster ]]; then
      join_line="written ${last#"$kPrefix: join written: "}"
    elif [[ $last == "$kPrefix: join failed "* ]]; then
      join_line="failed ${last#"$kPrefix: join failed "}"
    elif [[ -n $lines ]]; then
      join_line="failed: killed with its job, no last line"
    else
      local by
      by=$(grep -l -x "$kPrefix: cancelled the join job $id: .*" "$folder"/part-*.log 2>/dev/null | head -n 1) || true
      by=${by##*/part-}
      if [[ -n $by ]]; then
        join_line="not run: cancelled by part ${by%.log} when it failed (job $id)"
      else
        join_line="not run (job $id${account_state[$id]:+, Slurm: ${account_state[$id]}}; Slurm cancels it when a part fails)"
      fi
    fi
    echo "join: $join_line"
  fi

  local me
  me=$(absolute "$0")
  if ((${#redo[@]})); then
    echo "To finish the poster, render the parts that are not written again (a new join follows them):"
    echo "  $me --tasks $(printf '%s\n' "${redo[@]}" | compress_list) --folder $(printf '%q' "$folder")"
  elif [[ -n ${plan_joins[0]:-} ]] && in_queue "${plan_joins[${#plan_joins[@]} - 1]%% *}"; then
    echo "Nothing to do: the join runs once every part is written."
  elif [[ $join_line == written* ]]; then
    echo "The poster is complete: $plan_poster"
  elif ((${#queued[@]})); then
    echo "The parts are still queued; when they end without a join queued:"
    echo "  $me --join --folder $(printf '%q' "$folder")"
  else
    echo "Every part is written; to join them:"
    echo "  $me --join --folder $(printf '%q' "$folder")"
  fi
}

# --- Before submitting: what can be checked on this machine.

# Runs moravel-render --check; dies with its message when it refuses.
render_check() {
  local what=$1; shift
  local out status=0
  out=$("$render" "$@" --check 2>&1) || status=$?
  if ((status != 0)); then
    echo "$out" >&2
    die "not submitted: moravel-render refuses $what (status $status)"
  fi
  printf '%s\n' "$out"
}

check_before_submitting() {
  # The poster's own format, whatever moravel-render can tell here.
  case ${poster,,} in
    *.png | *.tif | *.tiff | *.bmp | *.dzi) ;;
    *) die "the poster '$poster' must be a .png, .tif, .tiff, .bmp or .dzi file (the join's formats); nothing submitted" ;;
  esac
  local option
  for option in ${render_options[@]+"${render_options[@]}"}; do
    case $option in
      -o | --part | --format | --check | --help | --version | join)
        die "'$option' is not a picture option: the poster is -o POSTER before '--', and the parts are $folder/part-K.png" ;;
    esac
  done
  if ! command -v "$render" >/dev/null 2>&1; then
    warn "'$render' does not run on this machine: the options, the parts against the height and the poster's size were not checked here (--render names it as the nodes run it)"
    checked_with=""
    return 0
  fi
  checked_with=$(command -v "$render")
  local plan
  plan=$(render_check "the poster's command line" ${render_options[@]+"${render_options[@]}"} -o "$poster")
  size=$(sed -n 's/^moravel\.size=//p' <<<"$plan")
  local height=${size#*x}
  [[ $height =~ ^[0-9]+$ ]] || die "moravel-render --check printed no size"
  ((parts <= height)) || die "--parts $parts: a picture $height $(plural "$height" row) high has at most $height parts; nothing submitted"
  local viewer
  viewer=$(sed -n 's/^viewer=//p' <<<"$plan")
  [[ -z $viewer ]] || viewer_note=" (the viewer found here in $viewer; the join's node must have it too)"
  # A part, for what the parts alone refuse.
  render_check "part 0 of $parts" ${render_options[@]+"${render_options[@]}"} --part "0/$parts" -o "$folder/part-0.png" >/dev/null
}

# --- Submitting.

submit() { # sbatch's own output: the job id
  local id
  id=$(sbatch --parsable ${sbatch_options[@]+"${sbatch_options[@]}"} "$@") || { warn "sbatch refused: sbatch $*"; exit 1; }
  printf '%s' "${id%%;*}"
}

# A join after the new array (if any) and every earlier array still queued;
# earlier joins still queued give way to it.
submit_join() {
  local folder=$1 new_array=$2 me=$3
  local dependency="" earlier
  earlier=$(arrays_in_queue | grep -vx -- "$new_array" | paste -sd: -) || true
  [[ -z $new_array ]] || dependency=afterok:$new_array
  [[ -z $earlier ]] || dependency+=${dependency:+,}afterany:$earlier
  local old_joins=() entry
  for entry in ${plan_joins[@]+"${plan_joins[@]}"}; do
    in_queue "${entry%% *}" && old_joins+=("${entry%% *}")
  done
  local join_job waited=${earlier//:/,}
  join_job=$(submit --job-name=poster-join --cpus-per-task="$cpus" ${dependency:+--dependency=$dependency} \
    --kill-on-invalid-dep=yes --open-mode=append --output="$folder/join.log" "$me" --join-job "$folder")
  plan_joins+=("$join_job with ${new_array:--} after ${waited:--}")
  write_plan "$folder"
  local after="once every part is written"
  [[ -z $new_array ]] || after="after parts job $new_array has succeeded"
  [[ -z $earlier ]] || after+="${new_array:+ and} after the earlier parts $(plural "$(wc -w <<<"${earlier//:/ }")" job) ${waited//,/, } ended"
  echo "join job $join_job ($after; writes $poster)"
  for entry in ${old_joins[@]+"${old_joins[@]}"}; do
    scancel "$entry" 2>/dev/null && echo "cancelled the earlier join job $entry: join job $join_job takes its place"
  done
  return 0
}

main() {
  local mode=submit parts="" tasks="" folder="" render="" poster="" cpus=""
  local -a sbatch_options=() render_options=()
  local options_given=0
  # The jobs, on the nodes.
  case ${1:-} in
    --part-job) run_part_job "${2:?}" ;;
    --join-job) run_join_job "${2:?}" ;;
  esac
  while (($#)); do
    case $1 in
      --parts) parts=${2:?--parts needs a number}; shift 2 ;;
      --cpus) cpus=${2:?--cpus needs a number}; shift 2 ;;
      --tasks) mode=tasks tasks=${2:?--tasks needs a list}; shift 2 ;;
      --join) mode=join; shift ;;
      --status) mode=status; shift ;;
      --folder) folder=${2:?--folder needs a folder}; shift 2 ;;
      --render) render=${2:?--render needs a program}; shift 2 ;;
      --sbatch) sbatch_options+=("${2:?--sbatch needs an option}"); shift 2 ;;
      -o) poster=${2:?-o needs a file}; shift 2 ;;
      --) shift; options_given=1; break ;;
      -h | --help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//p}' "$0"; exit 0 ;;
      *) die "unknown option '$1' (the picture's options go after --)" ;;
    esac
  done
  render_options=("$@")
  [[ -n $poster || -n $folder ]] || die "no poster given (-o POSTER)"
  [[ -z $poster ]] || poster=$(absolute "$poster")
  [[ -n $folder ]] || folder=$poster.parts
  folder=$(absolute "$folder")
  [[ -z $parts || $parts =~ ^[1-9][0-9]*$ ]] || die "invalid number of parts '$parts'"
  [[ -z $cpus || $cpus =~ ^[1-9][0-9]*$ ]] || die "invalid number of CPUs '$cpus' for --cpus"
  local option
  for option in ${sbatch_options[@]+"${sbatch_options[@]}"}; do
    case $option in
      -c* | --cpus-per-task*) die "--sbatch $option: give the CPUs of each job as --cpus N" ;;
      -a* | --array* | -d* | --dependency* | -o* | --output* | -e* | --error* | --open-mode* | --parsable | --kill-on-invalid-dep*)
        die "--sbatch $option: the script sets that one itself" ;;
    esac
  done
  for option in ${render_options[@]+"${render_options[@]}"}; do
    [[ $option != *$'\n'* ]] || die "an option holds a line break, which the plan cannot keep"
  done

  local have_plan=0
  read_plan "$folder" && have_plan=1
  if [[ $mode == status ]]; then
    ((have_plan)) || die "no plan in $folder: nothing was submitted from there"
    show_status "$folder"
    exit 0
  fi

  local size="" checked_with="" viewer_note=""
  if ((have_plan)); then
    [[ $mode != submit ]] || die "$folder holds the plan of a poster already: render parts again with --tasks, see what is there with --status, or choose another --folder"
    [[ -z $poster || $poster == "$plan_poster" ]] || die "-o $poster contradicts the plan's poster $plan_poster ($folder/$kPlanName)"
    [[ -z $parts || $parts == "$plan_parts" ]] || die "--parts $parts contradicts the plan's $plan_parts parts ($folder/$kPlanName)"
    if ((options_given)) && [[ "${render_options[*]-}" != "${plan_options[*]-}" || ${#render_options[@]} != ${#plan_options[@]} ]]; then
      die "the options after -- contradict the plan's ($folder/$kPlanName):"$'\n'"  given: ${render_options[*]-}"$'\n'"  plan:  ${plan_options[*]-}"$'\n'"leave them out to take the plan's"
    fi
    poster=$plan_poster parts=$plan_parts size=$plan_size render_options=(${plan_options[@]+"${plan_options[@]}"})
    render=${render:-$plan_render} cpus=${cpus:-$plan_cpus}
  else
    [[ $mode != join ]] || die "no plan in $folder: submit the poster first"
    [[ -n $poster ]] || die "no poster given (-o POSTER)"
  fi
  parts=${parts:-8} render=${render:-moravel-render} cpus=${cpus:-4}
  [[ $render != */* ]] || render=$(absolute "$render")  # the nodes start in the folder sbatch was called from, or not

  local indices=() expanded
  if [[ $mode != join ]]; then
    [[ -n $tasks ]] || tasks=0-$((parts - 1))
    expanded=$(expand_tasks "$tasks" "$parts")  # or it says why, and the script ends
    mapfile -t indices <<<"$expanded"
  fi
  check_before_submitting
  mkdir -p "$folder"

  local me
  me=$(absolute "$0")
  # A new join must wait for whatever the earlier arrays still run.
  ask_the_queue || { warn "cannot see the earlier jobs in the queue ($queue_problem); nothing submitted"; exit 1; }
  # A part still queued or running would lose its temporary file to the new attempt.
  local k queued
  for k in ${indices[@]+"${indices[@]}"}; do
    queued=$(part_in_queue "$k")
    [[ -z $queued ]] || die "part $k is $(queue_text "$queued"): wait for it, or cancel it first (scancel ${queued%% *})"
  done
  local array=""
  if ((${#indices[@]})); then
    ((have_plan)) || write_plan "$folder"  # the plan is there before any task reads it
    local list
    list=$(printf '%s\n' "${indices[@]}" | compress_list)
    array=$(submit --job-name=poster-parts --cpus-per-task="$cpus" --array="$list" --open-mode=append \
      --output="$folder/part-%a.log" "$me" --part-job "$folder") || {
      ((have_plan)) || rm -f "$folder/$kPlanName"  # nothing was submitted: the folder is as it was
      exit 1
    }
    plan_arrays+=("$array $list")
    write_plan "$folder"
    local again=""
    ((have_plan)) && again=" again"
    echo "parts job $array (parts $list of $parts$again, $cpus $(plural "$cpus" CPU) each, logs in $folder/part-K.log)"
  fi
  submit_join "$folder" "$array" "$me"
  if [[ -n $checked_with ]]; then
    echo "checked with $checked_with: ${size:-?}, $parts $(plural "$parts" part)$viewer_note"
  fi
  echo "see how it goes: $me --status --folder $(printf '%q' "$folder")"
}

main "$@"
