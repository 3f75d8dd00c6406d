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
#   --parts N          how many parts (array tasks), 1 to the poster's height and
#                      to the cluster's largest array (default 8)
#   --cpus N           CPUs for each part and for the join (sbatch --cpus-per-task,
#                      and moravel-render's threads; default 4), at most what the
#                      partition's largest node has
#   --tasks LIST       render these parts of a submitted poster again (Slurm's
#                      --array list, e.g. 3, 2,5-6 or 0-99%10 for at most 10 at
#                      once) with the parts and options of the folder's plan,
#                      then a new join that also waits for the poster's earlier
#                      jobs still in the queue; a part that is itself still
#                      queued or running is refused
#   --join             submit the join of a submitted poster again
#   --status           which parts are written, waiting, running, missing or failed and
#                      why, and the command that finishes the poster
#   --folder DIR       the parts, their logs and the plan (default POSTER.parts);
#                      every node must see it (a shared file system)
#   --render PROGRAM   moravel-render as the nodes run it (default: moravel-render on the PATH)
#   --sbatch OPTION    passed to every sbatch call (repeatable), e.g. --sbatch --partition=big;
#                      kept in the plan for the retries, which may give others instead
#   --replace          let the join replace a POSTER that is there already
#   -o POSTER          the joined picture: .png, .tif, .tiff, .bmp or .dzi
#
# Everything after "--" goes to every part (--kind, --view, --size, --paint,
# --from, ...), with the file of --from made absolute; --tile-format and
# --quiet go to the join as well. The parts are PNG files, FOLDER/part-K.png,
# each carrying the parameters the join checks; FOLDER/poster.plan records
# the poster, its parts and options, the sbatch options, and every job
# submitted. When PROGRAM runs on this machine, `moravel-render --check`
# reads the options for the poster and its parts first (otherwise the script
# says that they were not checked). A refusal submits nothing and exits with
# status 2; a failed sbatch, squeue or folder exits with 1.
# Each log (part-K.log, join.log) ends with one line that says what the job
# wrote, or why it did not.
set -euo pipefail
shopt -s nullglob

readonly kPrefix=slurm-poster
readonly kPlanName=poster.plan
# What the join wrote (inode, size, time), to tell the poster from one put there since.
readonly kStampName=output.stamp

die() { echo "$kPrefix: $*" >&2; exit 2; }
fail() { echo "$kPrefix: $*" >&2; exit 1; }
warn() { echo "$kPrefix: $*" >&2; }
clock() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }
# A path as the nodes, and a retry from elsewhere, must name it: absolute,
# without "." and "..", except a ".." after a link or a name that is not a
# folder, which the system alone can follow.
absolute() {
  local path=$1 part kept="" rest=""
  [[ $path == /* ]] || path=$PWD/$path
  local -a components
  IFS=/ read -r -a components <<<"$path"
  for part in "${components[@]}"; do
    if [[ -n $rest ]]; then
      rest+=/$part
    elif [[ -z $part || $part == . ]]; then
      continue
    elif [[ $part == .. ]]; then
      if [[ -z $kept ]]; then continue; fi  # "/.." is "/"
      if [[ -d $kept && ! -L $kept ]]; then kept=${kept%/*}; else rest=/..; fi
    else
      kept+=/$part
    fi
  done
  printf '%s' "${kept:-/}${rest}"
}
plural() { (($1 == 1)) && printf '%s' "$2" || printf '%s' "${3:-$2s}"; }
# A name as typed when it is all printable, else written out ($'a\nb'), so
# that no control character reaches the terminal or splits a line.
shown() { if [[ $1 == *[![:print:]]* ]]; then printf '%q' "$1"; else printf '%s' "$1"; fi; }
# Words for a command line to copy: quoted where the shell needs it.
quoted() { printf '%q' "$1"; }
words() { if (($#)); then printf '%q ' "$@"; fi; }  # a list of words as one text, for comparing

# --- What the jobs make. A poster is a job array of parts, each writing
# FOLDER/part-K.png, and a join that reads them all. The plan, the queue,
# --status and the retries below speak of "tasks" and a "final job" and
# know a kind only by these words and by the functions named after it:
#   KIND_check          the checks before submitting, beyond the shared ones
#   KIND_task_job K     what a task runs on its node
#   KIND_final_job      what the final job runs on its node
#   KIND_output_entries the names the final job writes (the first one stamped)
# A kind of job set that comes later gives its own of these; the messages of
# the shared parts still say "part", "join" and "poster" where a later kind
# would pass its own words.
kind=poster
task_noun="part"   # "part 3 of 64", "parts job 812"
final_noun="join"  # "join job 813", join.log
task_extension="png"
task_file() { printf '%s/%s-%s.%s' "$1" "$task_noun" "$2" "$task_extension"; }
task_log() { printf '%s/%s-%s.log' "$1" "$task_noun" "$2"; }
final_log() { printf '%s/%s.log' "$1" "$final_noun"; }

# --- The plan: one "key=value" a line, values as they are (no newlines).

plan_kind="" plan_poster="" plan_parts="" plan_render="" plan_size="" plan_cpus="" plan_replace=""
plan_options=() plan_sbatch=() plan_pairs=() plan_arrays=() plan_joins=()

read_plan() {
  local file=$1/$kPlanName line key value
  [[ -f $file ]] || return 1
  plan_kind=poster plan_poster="" plan_parts="" plan_render="" plan_size="" plan_cpus="" plan_replace=""
  plan_options=() plan_sbatch=() plan_pairs=() plan_arrays=() plan_joins=()
  while IFS= read -r line; do
    [[ $line == \#* || -z $line ]] && continue
    key=${line%%=*} value=${line#*=}
    case $key in
      kind) plan_kind=$value ;;
      poster) plan_poster=$value ;;
      parts) plan_parts=$value ;;
      render) plan_render=$value ;;
      size) plan_size=$value ;;
      cpus) plan_cpus=$value ;;
      replace) plan_replace=$value ;;
      option) plan_options+=("$value") ;;
      sbatch) plan_sbatch+=("$value") ;;
      pair) plan_pairs+=("$value") ;;     # "moravel.KEY=VALUE": the picture the parts make
      array) plan_arrays+=("$value") ;;   # "JOB TASKS"
      join) plan_joins+=("$value") ;;     # "JOB with ARRAY|- after JOB,JOB|-"
    esac
  done <"$file"
  [[ -n $plan_poster && $plan_parts =~ ^[1-9][0-9]*$ ]] || die "$(shown "$file") is not a poster's plan"
  [[ $plan_kind == "$kind" ]] || die "$(shown "$file") is the plan of a '$(shown "$plan_kind")', which this script does not make"
}

# The plan from the variables of the run: written beside it and swapped in.
write_plan() {
  local folder=$1 temporary=$1/.$kPlanName.new value
  {
    echo "# The plan of one poster, kept by slurm-poster.sh: every retry renders these parts."
    echo "kind=$kind"
    echo "poster=$poster"
    echo "parts=$parts"
    echo "render=$render"
    echo "cpus=$cpus"
    [[ -z $size ]] || echo "size=$size"
    [[ -z $replace ]] || echo "replace=$replace"
    for value in ${render_options[@]+"${render_options[@]}"}; do echo "option=$value"; done
    for value in ${sbatch_options[@]+"${sbatch_options[@]}"}; do echo "sbatch=$value"; done
    for value in ${pairs[@]+"${pairs[@]}"}; do echo "pair=$value"; done
    for value in ${plan_arrays[@]+"${plan_arrays[@]}"}; do echo "array=$value"; done
    for value in ${plan_joins[@]+"${plan_joins[@]}"}; do echo "join=$value"; done
  } 2>/dev/null >"$temporary" && mv -f "$temporary" "$folder/$kPlanName" 2>/dev/null
}

# --- Lists of parts in Slurm's --array form.

# The parts of LIST ("3", "2,5-6", "0-15:4"; a "%N" is taken off before), one
# a line; dies on a malformed one or one outside 0 .. parts - 1.
expand_tasks() {
  local list=$1 parts=$2 element first last step k
  [[ -n $list ]] || die "no parts in --tasks '$(shown "$list")'"
  local -a elements
  IFS=, read -r -a elements <<<"$list"
  for element in "${elements[@]}"; do
    # At most 7 digits: beyond them the shell's arithmetic would wrap round.
    if [[ $element =~ ^([0-9]{1,7})(-([0-9]{1,7})(:([1-9][0-9]{0,6}))?)?$ ]]; then
      first=$((10#${BASH_REMATCH[1]})) last=$((10#${BASH_REMATCH[3]:-$first})) step=$((10#${BASH_REMATCH[5]:-1}))
    else
      die "invalid part list --tasks '$(shown "$list")' (numbers and ranges such as 3 or 2,5-6, and %N for at most N at once)"
    fi
    ((first <= last)) || die "invalid range '$element' in --tasks '$list'"
    ((last < parts)) || die "--tasks '$list' names part $last, but the poster has $parts $(plural "$parts" part) (0 to $((parts - 1)))"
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

# Slurm's own words in a job's log start "slurmstepd: " or "slurmstepd-NODE: ".
readonly kSlurmLine='^slurmstepd(-[^: ]*)?: '

# Why Slurm ended a job itself, from the line it writes into the job's log
# before it signals the job ("*** JOB 812 ON node7 CANCELLED AT ... DUE TO
# TIME LIMIT ***"); nothing when it wrote none.
slurm_ending() {
  local line
  line=$(grep -E "$kSlurmLine"'.*\*\*\* (JOB|STEP) .* CANCELLED AT ' <<<"$1" | tail -n 1) || true
  case $line in
    "") ;;
    *" DUE TO TIME LIMIT "*) echo "stopped by Slurm at the job's time limit (TIMEOUT; --sbatch --time=... gives a retry more)" ;;
    *" DUE TO PREEMPTION "*) echo "stopped by Slurm: preempted by another job" ;;
    *" DUE TO NODE FAILURE "*) echo "stopped by Slurm: its node failed" ;;
    *" DUE TO "*) line=${line##* DUE TO } && echo "stopped by Slurm: ${line% \*\*\**}" ;;
    *) echo "cancelled (scancel, or an administrator)" ;;
  esac
}

signal_reason() {
  local status=$1 name
  name=$(kill -l $((status - 128)) 2>/dev/null) || name=$((status - 128))
  case $name in
    KILL) echo "killed by SIGKILL (the out-of-memory killer, the time limit or an administrator)" ;;
    TERM) echo "stopped by SIGTERM (from another process, or the node shutting down)" ;;
    *) echo "ended by SIG$name" ;;
  esac
}

# Every log of the folder, read at once: for each, the last attempt (from
# its last "WHO started" line) as fields separated by \x1f:
#   log NAME | its first line | our last line ("written"/"failed") | Slurm's last line | its job | the log's last line
# and each join that a part says it cancelled:
#   claim JOB | PART
read_logs() {
  local folder=$1 parts=$2
  local -a logs=("$folder/$task_noun"-*.log)
  [[ -f $(final_log "$folder") ]] && logs+=("$(final_log "$folder")")
  ((${#logs[@]})) || return 0
  awk -v prefix="$kPrefix: " -v task="$task_noun" -v final="$final_noun" -v parts="$parts" -v slurm="$kSlurmLine" '
    function flush() {
      if (name != "")
        printf "log\037%s\037%s\037%s\037%s\037%s\037%s\n", name, first, ours, stepd, job, tail
    }
    FNR == 1 {
      flush()
      name = FILENAME; sub(/.*\//, "", name); sub(/\.log$/, "", name)
      who = name; k = ""
      if (index(name, task "-") == 1) { k = substr(name, length(task) + 2); who = task " " k " of " parts }
      start = prefix who " started"; first = ours = stepd = job = ""
      done_ = prefix who " written: "; failed = prefix who " failed "
      claim = prefix "cancelled the " final " job "
    }
    { tail = $0 }
    index($0, start) == 1 {
      first = $0; ours = stepd = ""
      job = $0; sub(/.* as job /, "", job); sub(/ .*/, "", job)
      next
    }
    first == "" { next }
    index($0, done_) == 1 || index($0, failed) == 1 { ours = $0; next }
    index($0, claim) == 1 { j = substr($0, length(claim) + 1); sub(/:.*/, "", j); printf "claim\037%s\037%s\n", j, k; next }
    $0 ~ slurm { stepd = $0 }
    END { flush() }' "${logs[@]}"
}

# The logs' records into show_status's tables (first, ours, stepd, job,
# ending by log; claims by join), taken in whole and split here: no
# command, nor a read of a pipe byte by byte, for each part.
take_logs() {
  local -a records fields
  local record name logs IFS=$'\n'
  logs=$(read_logs "$1" "$plan_parts")
  set -f
  # shellcheck disable=SC2206 # split into lines, globbing off
  records=($logs)
  IFS=$'\037'
  for record in ${records[@]+"${records[@]}"}; do
    # shellcheck disable=SC2206 # split on \037 alone, globbing off
    fields=($record)
    name=${fields[1]:-}
    case ${fields[0]:-} in
      log) first[$name]=${fields[2]:-} ours[$name]=${fields[3]:-} stepd[$name]=${fields[4]:-} job[$name]=${fields[5]:-} ending[$name]=${fields[6]:-} ;;
      claim) claims[$name]=${claims[$name]:-${fields[2]:-}} ;;
    esac
  done
  set +f
}

# --- On the nodes: one part, or the join, with its first and last lines.

# The last line of a part or of the join, then the exit with its status.
finish_job() {
  local who=$1 status=$2 started=$3 what=$4 log=$5 reason lines
  local took
  took=$(clock $((SECONDS - started)))
  if ((status == 0)); then
    echo "$kPrefix: $who written: $what in $took"
    exit 0
  fi
  lines=$(last_attempt "$log" "$who")
  if ((status > 128)); then
    reason=$(slurm_ending "$lines")
    [[ -n $reason ]] || reason=$(signal_reason "$status")
  else
    reason="status $status: $(failure_reason "$lines")"
  fi
  echo "$kPrefix: $who failed after $took: $reason"
  exit "$status"
}

# The join submitted with this array cannot run without this part: cancel
# it now rather than when the array's last task ends. Only a join still
# waiting is ours to cancel: one that is gone was ended by someone else.
cancel_own_join() {
  local folder=$1 array=$2 who=$3 entry id with state
  read_plan "$folder" || return 0  # the join may have been recorded since the part started
  command -v scancel >/dev/null && command -v squeue >/dev/null || return 0
  for entry in ${plan_joins[@]+"${plan_joins[@]}"}; do
    read -r id _ with _ <<<"$entry"
    [[ $with == "$array" ]] || continue
    state=$(squeue -h -j "$id" -o %T 2>/dev/null) || continue
    if [[ $state == PENDING ]] && scancel "$id" 2>/dev/null; then
      echo "$kPrefix: cancelled the join job $id: it cannot join the poster without $who"
    fi
  done
  return 0
}

# The moravel.* pairs of a --check's plan that say what the picture is: the
# part's own and the version of the form left out.
pairs_of() { grep -E '^moravel\.' <<<"$1" | grep -Ev '^moravel\.(part|version)=' || true; }

# The first pair in which two pictures differ, as "moravel.KEY is A, not B".
pairs_difference() {
  local -a ours theirs
  mapfile -t ours <<<"$1"
  mapfile -t theirs <<<"$2"
  local i
  for ((i = 0; i < ${#ours[@]} || i < ${#theirs[@]}; ++i)); do
    [[ ${ours[i]:-} == "${theirs[i]:-}" ]] && continue
    local key=${ours[i]:-${theirs[i]}}
    key=${key%%=*}
    echo "$key is '$(shown "$(sed -n "s/^${key//./\\.}=//p" <<<"$1")")' here, '$(shown "$(sed -n "s/^${key//./\\.}=//p" <<<"$2")")' in the plan"
    return
  done
}

poster_task_job() {
  local folder=$1 k=$2
  local who="part $k of $plan_parts" log started=$SECONDS status=0
  log=$(task_log "$folder" "$k")
  local cpus=${SLURM_CPUS_PER_TASK:-}
  # First, so that even a part killed with its job leaves a trace.
  echo "$kPrefix: $who started on $(hostname) as job ${SLURM_ARRAY_JOB_ID:-?}_$k${cpus:+ with $cpus $(plural "$cpus" CPU)} at $(date '+%F %T')"
  [[ -z $cpus ]] || export MORAVEL_THREADS=${MORAVEL_THREADS:-$cpus}
  # Slurm's SIGTERM reaches moravel-render too; trapped here, the last line is written once it has ended.
  trap : TERM
  rm -f -- "$folder"/.part-"$k".png.??????  # what an earlier attempt killed mid-way left
  local target check rows
  target=$(task_file "$folder" "$k")
  check=$("$plan_render" "${plan_options[@]}" --part "$k/$plan_parts" --check -o "$target" 2>&1) || status=$?
  if ((status != 0)); then
    echo "$check"
    cancel_own_join "$folder" "${SLURM_ARRAY_JOB_ID:-}" "part $k"
    echo "$kPrefix: $who failed after $(clock $((SECONDS - started))): $plan_render cannot render it on $(hostname) (status $status): $(tail -n 1 <<<"$check")"
    exit "$status"
  fi
  # The options may name a file (--from) that holds another picture by now.
  local planned difference
  planned=$(printf '%s\n' ${plan_pairs[@]+"${plan_pairs[@]}"})
  if [[ -n $planned ]]; then
    difference=$(pairs_difference "$(pairs_of "$check")" "$planned")
    if [[ -n $difference ]]; then
      cancel_own_join "$folder" "${SLURM_ARRAY_JOB_ID:-}" "part $k"
      echo "$kPrefix: $who failed after $(clock $((SECONDS - started))): the options describe another picture than the poster's: $difference"
      exit 2
    fi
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

poster_final_job() {
  local folder=$1
  local who=join log started=$SECONDS status=0 k
  log=$(final_log "$folder")
  local cpus=${SLURM_CPUS_PER_TASK:-}
  echo "$kPrefix: $who started on $(hostname) as job ${SLURM_JOB_ID:-?}${cpus:+ with $cpus $(plural "$cpus" CPU)} at $(date '+%F %T')"
  [[ -z $cpus ]] || export MORAVEL_THREADS=${MORAVEL_THREADS:-$cpus}
  trap : TERM
  local files=() missing=()
  for ((k = 0; k < plan_parts; ++k)); do
    files+=("$(task_file "$folder" "$k")")
    [[ -f ${files[k]} ]] || missing+=("$k")
  done
  if ((${#missing[@]})); then
    echo "$kPrefix: $who failed after $(clock $((SECONDS - started))): $(plural ${#missing[@]} part) $(printf '%s\n' "${missing[@]}" | compress_list) not written (see $kPrefix --status)"
    exit 1
  fi
  # A poster that appeared since the submission is not ours to replace.
  if [[ -z $plan_replace ]] && existing_output "$plan_poster" && ! output_is_ours "$folder"; then
    echo "$kPrefix: $who failed after $(clock $((SECONDS - started))): $(shown "$plan_poster") is there and is not the one this poster's join wrote: not replaced (--join --replace replaces it)"
    exit 1
  fi
  local target base directory
  target=$(poster_output_entries "$plan_poster" | head -n 1)
  base=${target##*/} directory=${target%/*}
  # What an earlier join killed mid-way left beside it: a temporary file, or a poster's temporary folder.
  rm -f -- "$directory/.$base".??????
  [[ ${base,,} != *.dzi ]] || rm -rf -- "$directory/.${base%.*}.dzi-"??????
  local options=()
  mapfile -t options < <(join_options)
  "$plan_render" join ${options[@]+"${options[@]}"} -o "$plan_poster" "${files[@]}" || status=$?
  ((status != 0)) || stamp_output "$folder"
  finish_job "$who" "$status" "$started" "$plan_poster${plan_size:+ ($plan_size)}" "$log"
}

# The names a poster is written as: the file, or a Deep Zoom poster's
# descriptor, page and tiles' folder, where the join puts them (through a
# link at the name, as it writes).
poster_output_entries() {
  local target base
  target=$(realpath -m -- "$1")
  if [[ ${target,,} == *.dzi ]]; then
    base=${target%.*}
    printf '%s\n' "$target" "$base.html" "${base}_files"
  else
    printf '%s\n' "$target"
  fi
}

# Whether anything of the poster is there already.
existing_output() {
  local entry
  while IFS= read -r entry; do
    [[ -e $entry || -L $entry ]] && return 0
  done < <("${kind}_output_entries" "$1")
  return 1
}

# Seconds and no time zone: the nodes and this machine see the same stamp.
output_stamp() { stat -L -c '%i %s %Y' -- "$("${kind}_output_entries" "$1" | head -n 1)" 2>/dev/null; }
stamp_output() {
  output_stamp "$plan_poster" >"$1/.$kStampName.new" 2>/dev/null && mv -f "$1/.$kStampName.new" "$1/$kStampName" ||
    echo "$kPrefix: could not record what the join wrote in $(shown "$1/$kStampName")"
}
# Whether the poster there is the one the plan's join wrote.
output_is_ours() {
  local folder=$1 stamp now
  [[ -f $folder/$kStampName ]] || return 1
  stamp=$(<"$folder/$kStampName")
  now=$(output_stamp "$plan_poster") || return 1
  [[ -n $stamp && $stamp == "$now" ]]
}

# --- Slurm's view of the poster's jobs.

declare -A queue_state=()    # "JOB_TASK" or "JOB" -> "STATE REASON CPUS PARTITION"
declare -A account_state=()  # the same from sacct, when accounting is there

# The jobs of the plan still in the queue. When squeue cannot tell, returns 1
# with its words in queue_problem.
queue_problem=""
ask_the_queue() {
  local ids=() entry line listed status=0
  for entry in ${plan_arrays[@]+"${plan_arrays[@]}"} ${plan_joins[@]+"${plan_joins[@]}"}; do ids+=("${entry%% *}"); done
  ((${#ids[@]})) || return 0
  command -v squeue >/dev/null || { queue_problem="squeue is not on this machine"; return 1; }
  listed=$(IFS=,; squeue -h -r -j "${ids[*]}" -o '%i %T %r %C %P' 2>&1) || status=$?
  # Jobs that have all left the queue are "invalid" to squeue.
  if ((status != 0)) && [[ $listed != *"Invalid job id"* ]]; then
    queue_problem="squeue: $(tail -n 1 <<<"$listed")"
    return 1
  fi
  lines_of "$listed"
  for line in ${lines[@]+"${lines[@]}"}; do
    [[ $line =~ ^[0-9] ]] && queue_state[${line%% *}]=${line#* }
  done
  if command -v sacct >/dev/null; then
    while IFS='|' read -r id state; do
      [[ -n $id ]] && account_state[$id]=$state
    done < <(IFS=,; sacct -n -P -X -j "${ids[*]}" -o JobID,State 2>/dev/null || true)
  fi
  return 0
}

in_queue() { [[ -n ${queue_state[$1]:-} ]]; }

# How the plan's jobs ended, from what the controller still holds of them
# (for MinJobAge after they end, without accounting): the state where
# accounting has none, and Slurm's reason ("TimeLimit",
# "DependencyNeverSatisfied"), by "JOB_TASK" or "JOB".
declare -A job_reason=()
ask_the_controller() {
  local entry id listed line key
  command -v scontrol >/dev/null || return 0
  for entry in ${plan_arrays[@]+"${plan_arrays[@]}"} ${plan_joins[@]+"${plan_joins[@]}"}; do
    id=${entry%% *}
    # One line a job or task, "KEY STATE REASON"; the first of each field
    # counts (a comment further on may hold anything). Tasks not started
    # yet are one range, and left out.
    listed=$(scontrol -o show job "$id" 2>/dev/null | awk '
      { job = task = array = state = reason = ""
        for (i = 1; i <= NF; ++i) {
          if (job == "" && index($i, "JobId=") == 1) job = substr($i, 7)
          else if (array == "" && index($i, "ArrayJobId=") == 1) array = substr($i, 12)
          else if (task == "" && index($i, "ArrayTaskId=") == 1) task = substr($i, 13)
          else if (state == "" && index($i, "JobState=") == 1) state = substr($i, 10)
          else if (reason == "" && index($i, "Reason=") == 1) { reason = substr($i, 8); break }
        }
        if (state == "" || (task != "" && task !~ /^[0-9]+$/)) next
        print (task != "" ? array "_" task : job), state, reason
      }') || continue
    lines_of "$listed"
    for line in ${lines[@]+"${lines[@]}"}; do
      key=${line%% *} line=${line#* }
      [[ -n ${account_state[$key]:-} ]] || account_state[$key]=${line%% *}
      job_reason[$key]=${line#* }
    done
  done
  return 0
}

# The lines of a text into lines, split in memory: a read of a pipe goes a
# byte at a time, which a queue of thousands of tasks makes slow.
lines=()
lines_of() {
  local IFS=$'\n'
  set -f
  # shellcheck disable=SC2206 # split into lines, globbing off
  lines=($1)
  set +f
}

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

# The queue's task of part K, latest array first, into queued_task
# ("JOB_K STATE REASON CPUS PARTITION"), or nothing.
queued_task=""
find_queued_task() {
  local k=$1 i id
  queued_task=""
  for ((i = ${#plan_arrays[@]} - 1; i >= 0; --i)); do
    id=${plan_arrays[i]%% *}
    if in_queue "${id}_$k"; then queued_task="${id}_$k ${queue_state[${id}_$k]}"; return; fi
  done
}

# What accounting says of part K's latest task, into accounted_task: a state, or nothing.
accounted_task=""
find_accounted_task() {
  local k=$1 i id
  accounted_task=""
  for ((i = ${#plan_arrays[@]} - 1; i >= 0; --i)); do
    id=${plan_arrays[i]%% *}
    if [[ -n ${account_state[${id}_$k]:-} ]]; then accounted_task=${account_state[${id}_$k]}; return; fi
  done
}

# The nodes' CPUs: the most a job can have on one node of each partition,
# and the default partition. Returns 1 with the reason when sinfo cannot tell.
declare -A partition_cpus=()
default_partition="" nodes_problem=""
ask_the_nodes() {
  local listed status=0 partition node_cpus limit
  command -v sinfo >/dev/null || { nodes_problem="sinfo is not on this machine"; return 1; }
  listed=$(sinfo -h -N -o '%P %c %B' 2>&1) || status=$?
  if ((status != 0)); then
    nodes_problem="sinfo: $(tail -n 1 <<<"$listed")"
    return 1
  fi
  while read -r partition node_cpus limit; do
    [[ -n $partition ]] || continue
    if [[ $partition == *\* ]]; then partition=${partition%\*} default_partition=$partition; fi
    node_cpus=${node_cpus%+}
    [[ $node_cpus =~ ^[0-9]+$ ]] || continue
    [[ $limit =~ ^[0-9]+$ ]] && ((limit < node_cpus)) && node_cpus=$limit
    ((node_cpus > ${partition_cpus[$partition]:-0})) && partition_cpus[$partition]=$node_cpus
  done <<<"$listed"
  ((${#partition_cpus[@]})) || { nodes_problem="sinfo lists no nodes"; return 1; }
}

# The partitions the jobs go to, from the sbatch options, SBATCH_PARTITION or
# the default, one a line.
job_partitions() {
  local i chosen=${SBATCH_PARTITION:-}
  for ((i = 0; i < ${#sbatch_options[@]}; ++i)); do
    case ${sbatch_options[i]} in
      --partition=*) chosen=${sbatch_options[i]#*=} ;;
      --partition | -p) chosen=${sbatch_options[i + 1]:-} ;;
      -p?*) chosen=${sbatch_options[i]#-p} ;;
    esac
  done
  tr , '\n' <<<"${chosen:-$default_partition}"
}

# The most CPUs a job of these partitions can have on one node, into
# largest_cpus, and the partitions' names into largest_in; dies on a
# partition that does not exist.
largest_cpus=0 largest_in=""
find_largest_node() {
  local partition names=()
  largest_cpus=0
  while IFS= read -r partition; do
    [[ -n $partition ]] || continue
    [[ -n ${partition_cpus[$partition]:-} ]] ||
      die "partition '$(shown "$partition")' does not exist (sinfo lists $(printf '%s\n' "${!partition_cpus[@]}" | sort | paste -sd, - | sed 's/,/, /g')); nothing submitted"
    names+=("$partition")
    ((partition_cpus[$partition] <= largest_cpus)) || largest_cpus=${partition_cpus[$partition]}
  done < <(job_partitions)
  largest_in=$(IFS=,; echo "${names[*]}")
}

# The largest array Slurm takes (MaxArraySize: task ids below it) and the most
# tasks one array may have (max_array_tasks), or nothing when scontrol cannot tell.
array_limits() {
  local config
  command -v scontrol >/dev/null || { echo "- -"; return 0; }
  config=$(scontrol show config 2>/dev/null) || { echo "- -"; return 0; }
  local size tasks
  size=$(sed -n 's/^MaxArraySize *= *\([0-9][0-9]*\).*/\1/p' <<<"$config")
  tasks=$(sed -n 's/^SchedulerParameters *=.*max_array_tasks=\([0-9][0-9]*\).*/\1/p' <<<"$config")
  echo "${size:--} ${tasks:--}"  # "-" where the setting is not there
}

# --- --status

# A queued task as "running as job JOB", "pending as job JOB (REASON)",
# into queue_words (no command is started: --status says it of every part).
queue_words=""
say_queued() {
  local -a fields
  IFS=' ' read -r -a fields <<<"$1"
  local reason=${fields[2]:-}
  [[ $reason != None ]] || reason=""
  queue_words="${fields[1],,} as job ${fields[0]}${reason:+ ($reason)}"
}

# Parts told alike are told once, in the order of their first part:
# "parts 8-999: pending as job 6_[8-999] (Resources)". The groups are
# show_status's group_order and group_members; a key is "told|TEXT" or
# "queued|STATE|ARRAY|REASON|NOTE".
add_to_group() {
  local key=$1 k=$2
  if [[ -z ${group_members[$key]+set} ]]; then
    group_order+=("$key") group_members[$key]=$k
  else
    group_members[$key]+=" $k"
  fi
}
tell_groups() {
  local key list label state array reason note
  local -a members
  for key in ${group_order[@]+"${group_order[@]}"}; do
    read -r -a members <<<"${group_members[$key]}"
    if ((${#members[@]} == 1)); then
      list=${members[0]} label="$task_noun $list"
    else
      list=$(printf '%s\n' "${members[@]}" | compress_list) label="${task_noun}s $list"
    fi
    if [[ $key == queued\|* ]]; then
      IFS='|' read -r _ state array reason note <<<"$key"
      ((${#members[@]} == 1)) && array+=_$list || array+="_[$list]"
      [[ -z $note ]] || note=": $note: $(plural ${#members[@]} "it never starts" "they never start")"
      echo "$label: $state as job $array${reason:+ ($reason)}$note"
    else
      echo "$label: ${key#told|}"
    fi
  done
}

show_status() {
  local folder=$1 k state line
  local -a written=() queued=() redo=() stuck=() stuck_jobs=()
  local stuck_cpus=0  # what the smallest partition of the stuck parts gives
  echo "poster $(shown "$plan_poster")${plan_size:+, $plan_size}: $plan_parts $(plural "$plan_parts" part) in $(shown "$folder")"
  ask_the_queue || echo "(the queue could not be asked, $queue_problem: parts shown missing or failed may be queued again)"
  local nodes_known=0
  ask_the_nodes && nodes_known=1
  ask_the_controller

  local -A first=() ours=() stepd=() ending=() job=() claims=()
  take_logs "$folder"

  # The poster as the join left it: there, and the one it wrote.
  local complete=0 join_entry="" join_id="" join_with=""
  if ((${#plan_joins[@]})); then
    join_entry=${plan_joins[${#plan_joins[@]} - 1]}
    read -r join_id _ join_with _ <<<"$join_entry"
  fi
  # The join's log speaks of the latest join only when its last attempt is that job's.
  local join_ran=0 join_last=""
  if [[ -n $join_id && ${job[$final_noun]:-} == "$join_id" ]]; then
    join_ran=1 join_last=${ours[$final_noun]}
  fi
  if ((join_ran)) && ! in_queue "$join_id" && [[ $join_last == "$kPrefix: $final_noun written: "* ]] && output_is_ours "$folder"; then
    complete=1
  fi

  local id who failed_in_join_array="" unsucceeded_in_join_array=""
  local -A group_members=()
  local -a group_order=()
  for ((k = 0; k < plan_parts; ++k)); do
    name=$task_noun-$k who="$task_noun $k of $plan_parts"
    if [[ -f $folder/$name.$task_extension ]]; then
      written+=("$k")
      # A part written by a job that Slurm counts as failed (ended past its time limit) still fails the join.
      local ended=${account_state[${join_with}_$k]:-}
      case $ended in
        TIMEOUT* | FAILED* | CANCELLED* | NODE_FAIL* | OUT_OF_MEMORY* | PREEMPTED* | BOOT_FAIL* | DEADLINE*)
          [[ -n $unsucceeded_in_join_array ]] || unsucceeded_in_join_array="$k ${ended%% *}" ;;
      esac
      continue
    fi
    find_queued_task "$k"
    if [[ -n $queued_task ]]; then
      queued+=("$k")
      # "JOB_K STATE REASON CPUS PARTITION", taken apart without a command.
      local task=${queued_task%% *} rest=${queued_task#* } state reason asked partition most note=""
      state=${rest%% *} rest=${rest#* }
      reason=${rest%% *} rest=${rest#* }
      asked=${rest%% *} partition=${rest#* }
      [[ $reason != None ]] || reason=""
      most=""
      [[ -z $partition ]] || most=${partition_cpus[$partition]:-}
      if ((nodes_known)) && [[ $asked =~ ^[0-9]+$ && -n $most ]] && ((asked > most)); then
        note="asks for $asked CPUs, but the nodes of partition $partition have at most $most"
        stuck+=("$k") stuck_jobs+=("$task")
        ((stuck_cpus && stuck_cpus <= most)) || stuck_cpus=$most
      fi
      add_to_group "queued|${state,,}|${task%_*}|$reason|$note" "$k"
      continue
    fi
    if ((complete)); then
      continue  # removed since the join: the poster no longer needs it
    fi
    redo+=("$k")
    find_accounted_task "$k"
    local accounted=${accounted_task:+ (Slurm: $accounted_task)}
    if [[ -z ${first[$name]:-} ]]; then
      line="missing: never started$accounted"
      [[ -z ${ending[$name]:-} ]] || line+="; its log ends: ${ending[$name]}"
    elif [[ ${ours[$name]} == "$kPrefix: $who failed "* ]]; then
      line="failed ${ours[$name]#"$kPrefix: $who failed "}$accounted"
      [[ -z ${stepd[$name]} ]] || line+="; ${stepd[$name]}"
    elif [[ ${ours[$name]} == "$kPrefix: $who written: "* ]]; then
      line="missing: written once, but $name.$task_extension is gone"
    else
      line="failed: killed with its job, no last line after \"${first[$name]}\"${stepd[$name]:+; ${stepd[$name]}}$accounted"
    fi
    [[ $line == failed* && -n $join_with && ${job[$name]:-} == "${join_with}_$k" && -z $failed_in_join_array ]] && failed_in_join_array=$k
    add_to_group "told|$line" "$k"
  done
  tell_groups
  local removed=$((plan_parts - ${#written[@]} - ${#queued[@]}))
  local summary="written: ${#written[@]} of $plan_parts${written[*]:+ (parts $(printf '%s\n' "${written[@]}" | compress_list))}"
  ((complete && removed)) && summary+="; $removed removed since the join wrote the poster"
  echo "$summary"

  local join_line=""
  if [[ -n $join_id ]]; then
    if in_queue "$join_id"; then
      say_queued "$join_id ${queue_state[$join_id]}"
      join_line=$queue_words
    elif [[ $join_last == "$kPrefix: $final_noun written: "* ]]; then
      join_line="written ${join_last#"$kPrefix: $final_noun written: "}"
      ((complete)) || join_line+=", but $(shown "$plan_poster") has been changed, replaced or removed since"
    elif [[ $join_last == "$kPrefix: $final_noun failed "* ]]; then
      join_line="failed ${join_last#"$kPrefix: $final_noun failed "}"
    elif ((join_ran)); then
      join_line="failed: killed with its job, no last line${stepd[$final_noun]:+; ${stepd[$final_noun]}}"
    elif [[ -n ${claims[$join_id]:-} ]]; then
      join_line="not run: cancelled by part ${claims[$join_id]} when it failed (job $join_id)"
    elif [[ -n $failed_in_join_array ]]; then
      join_line="not run: cancelled by Slurm when part $failed_in_join_array of job $join_with failed (job $join_id)"
    elif [[ -n $unsucceeded_in_join_array ]]; then
      join_line="not run: cancelled by Slurm (job $join_id): the job of part ${unsucceeded_in_join_array% *} ended as ${unsucceeded_in_join_array#* }, although it wrote its part"
    elif [[ ${job_reason[$join_id]:-} == DependencyNeverSatisfied ]]; then
      join_line="not run: cancelled by Slurm (job $join_id): a part's job did not succeed"
    else
      local by=${account_state[$join_id]:-}
      if [[ $by == "CANCELLED by "* ]]; then
        by=$(id -nu "${by#CANCELLED by }" 2>/dev/null || echo "user ${by#CANCELLED by }")
        join_line="not run: cancelled by $by (job $join_id); no part failed"
      elif [[ $by == CANCELLED ]]; then
        join_line="not run: cancelled (job $join_id) by scancel or an administrator; no part failed"
      elif [[ -n $by ]]; then
        join_line="not run (job $join_id, Slurm: $by); no part failed"
      else
        join_line="not run: cancelled (job $join_id) by scancel or an administrator, or by Slurm when a part's job did not succeed; no part's log tells a failure"
      fi
    fi
    echo "join: $join_line"
  else
    echo "join: not submitted"
  fi

  local me options
  me=$(quoted "$(absolute "$0")")
  options=" --folder $(quoted "$folder")"
  if ((${#plan_sbatch[@]})); then options+=$(printf ' --sbatch %q' "${plan_sbatch[@]}"); fi
  # What is in the poster's place now, if not the join's own, is replaced only when asked.
  if ((!complete)) && [[ -z $plan_replace ]] && existing_output "$plan_poster" && ! output_is_ours "$folder"; then
    echo "$(shown "$plan_poster") is there, and is not the poster this plan's join wrote: the commands below replace it"
    options+=" --replace"
  fi
  if ((${#stuck[@]})); then
    local them
    them=$(plural ${#stuck[@]} it them)
    echo "$(plural ${#stuck[@]} Part) $(printf '%s\n' "${stuck[@]}" | compress_list) never $(plural ${#stuck[@]} starts start): cancel $them and render $them again with fewer CPUs:"
    echo "  scancel ${stuck_jobs[*]}"
    echo "  $me --tasks $(printf '%s\n' "${stuck[@]}" ${redo[@]+"${redo[@]}"} | sort -nu | compress_list) --cpus $stuck_cpus$options"
  elif ((complete)); then
    echo "The poster is complete: $(shown "$plan_poster")"
  elif ((${#redo[@]})); then
    echo "To finish the poster, render the parts that are not written again (a new join follows them):"
    echo "  $me --tasks $(printf '%s\n' "${redo[@]}" | compress_list)$options"
  elif [[ -n $join_id ]] && in_queue "$join_id"; then
    echo "Nothing to do: the join runs once every part is written."
  elif ((${#queued[@]})); then
    echo "The parts are still queued; when they end without a join queued:"
    echo "  $me --join$options"
  else
    echo "Every part is written; to join them:"
    echo "  $me --join$options"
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

# The poster's folder and names, as the join will find them: a folder it
# can write in, and nothing of the user's where it writes. A poster there
# already is replaced only when asked, or when this plan's join wrote it.
check_output_place() {
  local entries entry first place name_max
  entries=$("${kind}_output_entries" "$poster")
  first=${entries%%$'\n'*}
  place=${first%/*}
  place=${place:-/}
  [[ -e $place ]] || die "the poster's folder $(shown "$place") does not exist; nothing submitted"
  [[ -d $place ]] || die "the poster's folder $(shown "$place") is not a folder; nothing submitted"
  [[ -w $place && -x $place ]] ||
    die "cannot write the poster into $(shown "$place") (no permission, or a read-only file system); nothing submitted"
  name_max=$(getconf NAME_MAX "$place" 2>/dev/null) || name_max=255
  while IFS= read -r entry; do
    local leaf=${entry##*/} kind_of=""
    ((${#leaf} <= name_max)) || die "the name $(shown "$leaf") is longer than $(shown "$place") allows ($name_max bytes); nothing submitted"
    # What the join refuses to write over, whatever it holds.
    if [[ $entry == "$first" ]]; then
      [[ ! -d $entry ]] || die "'$(shown "$entry")' is a folder: the join cannot write the poster there; nothing submitted"
    elif [[ $entry == *.html ]]; then
      [[ -L $entry ]] && kind_of="a symbolic link" || { [[ -d $entry ]] && kind_of="a folder"; }
      [[ -z $kind_of ]] || die "'$(shown "$entry")' is $kind_of, not a poster's page: the join would refuse it; nothing submitted"
    else
      [[ -L $entry ]] && kind_of="a symbolic link" || { [[ -e $entry && ! -d $entry ]] && kind_of="a file"; }
      [[ -z $kind_of ]] || die "'$(shown "$entry")' is $kind_of, not a poster's folder: the join would refuse it; nothing submitted"
    fi
  done <<<"$entries"
  existing_output "$poster" || return 0
  if ((have_plan)) && output_is_ours "$folder"; then
    output_note="the join replaces the poster that this plan's join wrote"
  elif [[ -n $replace ]]; then
    output_note="the join replaces $(shown "$poster"), which is there already"
    [[ ${first,,} != *.dzi ]] || output_note+=", if moravel-render wrote it (it refuses a poster that holds the user's own files)"
  else
    die "$(shown "$poster") is there already: --replace lets the join replace it; nothing submitted"
  fi
}

# The parts' folder: one of this poster's, or one that can be made.
check_folder() {
  local folder=$1 parent
  if [[ -e $folder ]]; then
    [[ -d $folder ]] || die "--folder $(shown "$folder") is not a folder; nothing submitted"
    [[ -w $folder && -x $folder ]] || die "cannot write in the folder $(shown "$folder") (no permission, or a read-only file system); nothing submitted"
    if ((!have_plan)); then
      local leftovers=("$folder/$task_noun"-*.png "$folder/$task_noun"-*.log "$(final_log "$folder")")
      [[ ! -e ${leftovers[0]} ]] ||
        die "$(shown "$folder") holds parts or logs but no plan: they are not this poster's; remove them, or choose another --folder; nothing submitted"
    fi
    return 0
  fi
  parent=$folder
  while [[ ! -e $parent ]]; do parent=$(dirname -- "$parent"); done
  [[ -d $parent ]] || die "cannot make the folder $(shown "$folder"): $(shown "$parent") is not a folder; nothing submitted"
  [[ -w $parent && -x $parent ]] ||
    die "cannot make the folder $(shown "$folder") in $(shown "$parent") (no permission, or a read-only file system); nothing submitted"
}

# The folder made, with every level of it that was not there, so that a
# failed submission can take them all away again.
made_folders=()
make_folder() {
  local folder=$1 level=$1 error
  while [[ ! -e $level ]]; do made_folders+=("$level"); level=$(dirname -- "$level"); done
  error=$(mkdir -p -- "$folder" 2>&1) || fail "cannot make the folder $(shown "$folder"): ${error##*: }; nothing submitted"
}
unmake_folders() {
  local level
  for level in ${made_folders[@]+"${made_folders[@]}"}; do rmdir -- "$level" 2>/dev/null || break; done
}

# Before a poster's jobs: its options read by moravel-render for the poster
# and for a part, the parts against its height, its picture against the plan's.
poster_check() {
  case ${poster,,} in
    *.png | *.tif | *.tiff | *.bmp | *.dzi) ;;
    *) die "the poster '$(shown "$poster")' must be a .png, .tif, .tiff, .bmp or .dzi file (the join's formats); nothing submitted" ;;
  esac
  local option
  for option in ${render_options[@]+"${render_options[@]}"}; do
    case $option in
      -o | --part | --format | --check | --help | --version | join)
        die "'$option' is not a picture option: the poster is -o POSTER before '--', and the parts are $(shown "$folder")/part-K.png" ;;
    esac
  done
  if ! command -v "$render" >/dev/null 2>&1; then
    warn "'$(shown "$render")' does not run on this machine: the options, the parts against the height and the poster's size were not checked here (--render names it as the nodes run it)"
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
  local found
  found=$(pairs_of "$plan")
  if ((${#pairs[@]})); then
    local difference
    difference=$(pairs_difference "$found" "$(printf '%s\n' "${pairs[@]}")")
    [[ -z $difference ]] ||
      die "the options describe another picture than the poster's plan: $difference (does the file of --from hold another picture now?); nothing submitted"
  elif [[ -n $found ]]; then
    mapfile -t pairs <<<"$found"
  fi
  local viewer
  viewer=$(sed -n 's/^viewer=//p' <<<"$plan")
  [[ -z $viewer ]] || viewer_note=" (the viewer found here in $(shown "$viewer"); the join's node must have it too)"
  # A part, for what the parts alone refuse.
  render_check "part 0 of $parts" ${render_options[@]+"${render_options[@]}"} --part "0/$parts" -o "$(task_file "$folder" 0)" >/dev/null
}

# What Slurm would refuse or never run: more CPUs than a node has, more
# tasks than an array may have. Where Slurm cannot be asked, it says so.
check_against_the_cluster() {
  local highest=$1 count=$2
  if ask_the_nodes; then
    find_largest_node
    ((cpus <= largest_cpus)) ||
      die "--cpus $cpus: the largest node of partition $(shown "$largest_in") has $largest_cpus $(plural "$largest_cpus" CPU), so the jobs would wait for ever; nothing submitted"
  else
    warn "--cpus $cpus not checked against the nodes ($nodes_problem)"
  fi
  local size tasks
  read -r size tasks <<<"$(array_limits)"
  if [[ $size != - ]] && ((highest >= size)); then
    die "part $highest: this cluster's job arrays end at task $((size - 1)) (MaxArraySize=$size), so a poster has at most $size parts here; nothing submitted"
  fi
  if [[ $tasks != - ]] && ((count > tasks)); then
    die "$count parts at once: this cluster's job arrays hold at most $tasks tasks (max_array_tasks); render at most $tasks with --tasks at a time; nothing submitted"
  fi
}

# --- Submitting.

submit() { # sbatch's own output: the job id
  local id
  local command=(sbatch --parsable ${sbatch_options[@]+"${sbatch_options[@]}"} "$@")
  id=$("${command[@]}") || { warn "sbatch refused: ${command[*]}"; return 1; }
  id=${id%%;*}
  [[ $id =~ ^[0-9]+$ ]] || { warn "sbatch gave no job id ('$(shown "$id")'): ${command[*]}"; return 1; }
  printf '%s' "$id"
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
  if ! join_job=$(submit --job-name="$kind-$final_noun" --cpus-per-task="$cpus" ${dependency:+--dependency=$dependency} \
    --kill-on-invalid-dep=yes --open-mode=append --output="$(final_log "$folder")" "$me" --join-job "$folder"); then
    [[ -z $new_array ]] || warn "the parts job $new_array is in the queue without a join; once sbatch takes jobs again: $(quoted "$me") --join --folder $(quoted "$folder")"
    exit 1
  fi
  plan_joins+=("$join_job with ${new_array:--} after ${waited:--}")
  write_plan "$folder" || warn "could not record join job $join_job in $(shown "$folder/$kPlanName")"
  local after="once every part is written"
  [[ -z $new_array ]] || after="after parts job $new_array has succeeded"
  [[ -z $earlier ]] || after+="${new_array:+ and} after the earlier parts $(plural "$(wc -w <<<"${earlier//:/ }")" job) ${waited//,/, } ended"
  echo "join job $join_job ($after; writes $(shown "$poster"))"
  for entry in ${old_joins[@]+"${old_joins[@]}"}; do
    scancel "$entry" 2>/dev/null && echo "cancelled the earlier join job $entry: join job $join_job takes its place"
  done
  return 0
}

# Paths that the parts read are made absolute here: a retry from another
# folder, and every node, must read the very same files.
absolute_paths() {
  local i
  for ((i = 0; i < ${#render_options[@]}; ++i)); do
    if [[ ${render_options[i]} == --from ]] && ((i + 1 < ${#render_options[@]})); then
      render_options[i + 1]=$(absolute "${render_options[i + 1]}")
    fi
  done
  local variable
  for variable in MORAVEL_VIEWER_DIR MORAVEL_IMAGE_MODULE; do
    [[ -z ${!variable:-} || ${!variable} == /* ]] || export "$variable=$(absolute "${!variable}")"
  done
}

main() {
  local mode=submit parts="" tasks="" folder="" render="" poster="" cpus="" replace=""
  local -a sbatch_options=() render_options=() pairs=()
  local options_given=0 sbatch_given=0
  # The jobs, on the nodes.
  case ${1:-} in
    --part-job)
      read_plan "${2:?}" || { echo "$kPrefix: no plan in $(shown "$2")"; exit 2; }
      "${kind}_task_job" "$2" "${SLURM_ARRAY_TASK_ID:?the part job runs as a task of a job array}" ;;
    --join-job)
      read_plan "${2:?}" || { echo "$kPrefix: no plan in $(shown "$2")"; exit 2; }
      "${kind}_final_job" "$2" ;;
  esac
  while (($#)); do
    case $1 in
      --parts) parts=${2:?--parts needs a number}; shift 2 ;;
      --cpus) cpus=${2:?--cpus needs a number}; shift 2 ;;
      --tasks) mode=tasks tasks=${2:?--tasks needs a list}; shift 2 ;;
      --join) mode="join"; shift ;;
      --status) mode=status; shift ;;
      --folder) folder=${2:?--folder needs a folder}; shift 2 ;;
      --render) render=${2:?--render needs a program}; shift 2 ;;
      --sbatch) sbatch_options+=("${2:?--sbatch needs an option}") sbatch_given=1; shift 2 ;;
      --replace) replace=yes; shift ;;
      -o) poster=${2:?-o needs a file}; shift 2 ;;
      --) shift; options_given=1; break ;;
      -h | --help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//p}' "$0"; exit 0 ;;
      *) die "unknown option '$(shown "$1")' (the picture's options go after --)" ;;
    esac
  done
  render_options=("$@")
  [[ -n $poster || -n $folder ]] || die "no poster given (-o POSTER)"
  local value
  for value in "$poster" "$folder" "$render" ${sbatch_options[@]+"${sbatch_options[@]}"} ${render_options[@]+"${render_options[@]}"}; do
    [[ $value != *$'\n'* ]] || die "$(shown "$value") holds a line break, which the plan cannot keep"
  done
  [[ -z $poster ]] || poster=$(absolute "$poster")
  [[ -n $folder ]] || folder=$poster.parts
  folder=$(absolute "$folder")
  # Whole numbers, short enough for the shell's arithmetic (a picture is at most 1000000 rows high).
  [[ -z $parts || $parts =~ ^[1-9][0-9]{0,6}$ ]] || die "invalid number of parts '$(shown "$parts")'"
  [[ -z $cpus || $cpus =~ ^[1-9][0-9]{0,6}$ ]] || die "invalid number of CPUs '$(shown "$cpus")' for --cpus"
  local throttle=""
  if [[ $tasks == *%* ]]; then
    throttle=${tasks##*%} tasks=${tasks%\%*}
    [[ $throttle =~ ^[1-9][0-9]{0,6}$ ]] || die "invalid limit '%$(shown "$throttle")' in --tasks (%N: at most N parts at once)"
  fi
  local option
  for option in ${sbatch_options[@]+"${sbatch_options[@]}"}; do
    case $option in
      -c* | --cpus-per-task*) die "--sbatch $(shown "$option"): give the CPUs of each job as --cpus N" ;;
      -a* | --array* | -d* | --dependency* | -o* | --output* | -e* | --error* | --open-mode* | --parsable | --kill-on-invalid-dep* | --wrap*)
        die "--sbatch $(shown "$option"): the script sets that one itself" ;;
    esac
  done
  absolute_paths

  local have_plan=0
  read_plan "$folder" && have_plan=1
  if [[ $mode == status ]]; then
    ((have_plan)) || die "no plan in $(shown "$folder"): nothing was submitted from there"
    show_status "$folder"
    exit 0
  fi

  local size="" checked_with="" viewer_note="" output_note=""
  if ((have_plan)); then
    [[ $mode != submit ]] || die "$(shown "$folder") holds the plan of a poster already: render parts again with --tasks, see what is there with --status, or choose another --folder"
    [[ -z $poster || $poster == "$plan_poster" ]] || die "-o $(shown "$poster") contradicts the plan's poster $(shown "$plan_poster") ($(shown "$folder/$kPlanName"))"
    [[ -z $parts || $parts == "$plan_parts" ]] || die "--parts $parts contradicts the plan's $plan_parts parts ($(shown "$folder/$kPlanName"))"
    if ((options_given)) && [[ $(words "${render_options[@]}") != "$(words "${plan_options[@]}")" ]]; then
      die "the options after -- contradict the plan's ($(shown "$folder/$kPlanName")):"$'\n'"  given: $(shown "${render_options[*]-}")"$'\n'"  plan:  $(shown "${plan_options[*]-}")"$'\n'"leave them out to take the plan's"
    fi
    poster=$plan_poster parts=$plan_parts size=$plan_size render_options=(${plan_options[@]+"${plan_options[@]}"})
    render=${render:-$plan_render} cpus=${cpus:-$plan_cpus} replace=${replace:-$plan_replace}
    pairs=(${plan_pairs[@]+"${plan_pairs[@]}"})
    ((sbatch_given)) || sbatch_options=(${plan_sbatch[@]+"${plan_sbatch[@]}"})
  else
    [[ $mode == submit ]] ||
      die "no plan in $(shown "$folder"): --$mode works on a poster submitted before (-o POSTER -- OPTIONS submits one); nothing submitted"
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
  "${kind}_check"
  check_output_place
  check_folder "$folder"
  local highest=0
  ((${#indices[@]} == 0)) || highest=${indices[${#indices[@]} - 1]}
  check_against_the_cluster "$highest" "${#indices[@]}"

  local me
  me=$(absolute "$0")
  # A new join must wait for whatever the earlier arrays still run.
  ask_the_queue || fail "cannot see the earlier jobs in the queue ($queue_problem); nothing submitted"
  # A part still queued or running would lose its temporary file to the new attempt.
  local k
  for k in ${indices[@]+"${indices[@]}"}; do
    find_queued_task "$k"
    [[ -z $queued_task ]] || { say_queued "$queued_task"; die "part $k is $queue_words: wait for it, or cancel it first (scancel ${queued_task%% *})"; }
  done
  local array=""
  if ((${#indices[@]})); then
    if ((!have_plan)); then
      make_folder "$folder"
      # The plan is there before any task reads it.
      write_plan "$folder" || { unmake_folders; fail "cannot write the plan $(shown "$folder/$kPlanName"); nothing submitted"; }
    fi
    local list
    list=$(printf '%s\n' "${indices[@]}" | compress_list)
    array=$(submit --job-name="$kind-${task_noun}s" --cpus-per-task="$cpus" --array="$list${throttle:+%$throttle}" --open-mode=append \
      --output="$(task_log "$folder" %a)" "$me" --part-job "$folder") || {
      # Nothing was submitted: the folder is as it was, or gone again.
      ((have_plan)) || { rm -f -- "$folder/$kPlanName"; unmake_folders; }
      exit 1
    }
    plan_arrays+=("$array $list")
    write_plan "$folder" || warn "could not record parts job $array in $(shown "$folder/$kPlanName")"
    local again=""
    ((have_plan)) && again=" again"
    echo "parts job $array (parts $list of $parts$again${throttle:+, at most $throttle at once}, $cpus $(plural "$cpus" CPU) each, logs in $(shown "$folder")/part-K.log)"
  else
    write_plan "$folder" || fail "cannot write the plan $(shown "$folder/$kPlanName"); nothing submitted"
  fi
  submit_join "$folder" "$array" "$me"
  [[ -z $output_note ]] || echo "$output_note"
  if [[ -n $checked_with ]]; then
    echo "checked with $(shown "$checked_with"): ${size:-?}, $parts $(plural "$parts" part)$viewer_note"
  fi
  echo "see how it goes: $(quoted "$me") --status --folder $(quoted "$folder")"
}

main "$@"
