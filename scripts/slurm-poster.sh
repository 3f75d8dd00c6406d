#!/usr/bin/env bash
# Renders one poster on a Slurm cluster: a job array with one task per part
# (moravel-render --part K/N) and a join job that runs once every part has
# succeeded (--dependency=afterok). Prints the two job ids.
#
#   scripts/slurm-poster.sh [OPTION]... -o POSTER -- RENDER_OPTION...
#
#   --parts N          how many parts (array tasks), 1 to the poster's height (default 8)
#   --tasks LIST       submit only these parts again (Slurm's --array list, e.g. 3 or 2,5-6),
#                      then a new join; the parts already written stay
#   --folder DIR       where the parts and the logs go (default POSTER.parts);
#                      every node must see it (a shared file system)
#   --render PROGRAM   moravel-render as the nodes run it (default: moravel-render on the PATH)
#   --sbatch OPTION    passed to both sbatch calls (repeatable), e.g. --sbatch --partition=big
#   -o POSTER          the joined picture: .png, .tif or .bmp
#
# Everything after "--" goes to every part as it is (--kind, --view, --size,
# --paint, --from, ...). The parts are PNG files, FOLDER/part-K.png, so that
# each carries the parameters the join checks.
set -euo pipefail

die() { echo "slurm-poster: $*" >&2; exit 2; }

parts=8 tasks="" folder="" render=moravel-render poster=""
sbatch_options=()
while (($#)); do
  case $1 in
    --parts) parts=${2:?--parts needs a number}; shift 2 ;;
    --tasks) tasks=${2:?--tasks needs a list}; shift 2 ;;
    --folder) folder=${2:?--folder needs a folder}; shift 2 ;;
    --render) render=${2:?--render needs a program}; shift 2 ;;
    --sbatch) sbatch_options+=("${2:?--sbatch needs an option}"); shift 2 ;;
    -o) poster=${2:?-o needs a file}; shift 2 ;;
    --) shift; break ;;
    -h|--help) sed -n '2,21s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) die "unknown option '$1' (the picture's options go after --)" ;;
  esac
done
render_options=("$@")
[[ -n $poster ]] || die "no poster given (-o POSTER)"
[[ $parts =~ ^[1-9][0-9]*$ ]] || die "invalid number of parts '$parts'"
[[ -n $tasks ]] || tasks=0-$((parts - 1))
[[ -n $folder ]] || folder=$poster.parts
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
case $poster in /*) ;; *) poster=$PWD/$poster ;; esac

# The job scripts name their files in full, so they run the same on every node.
quoted_render=$(printf '%q' "$render")
quoted_options=$(printf ' %q' "${render_options[@]}")
((${#render_options[@]})) || quoted_options=""

part_script=$folder/part.sbatch
cat >"$part_script" <<SCRIPT
#!/usr/bin/env bash
exec $quoted_render$quoted_options --part "\$SLURM_ARRAY_TASK_ID/$parts" -o $(printf '%q' "$folder")/part-"\$SLURM_ARRAY_TASK_ID".png
SCRIPT

join_script=$folder/join.sbatch
part_files=()
for ((k = 0; k < parts; k++)); do part_files+=("$folder/part-$k.png"); done
cat >"$join_script" <<SCRIPT
#!/usr/bin/env bash
exec $quoted_render join -o $(printf '%q' "$poster")$(printf ' %q' "${part_files[@]}")
SCRIPT

parts_job=$(sbatch --parsable "${sbatch_options[@]}" --job-name=poster-parts --array="$tasks" \
  --output="$folder/part-%a.log" "$part_script")
parts_job=${parts_job%%;*}
join_job=$(sbatch --parsable "${sbatch_options[@]}" --job-name=poster-join --dependency=afterok:"$parts_job" \
  --kill-on-invalid-dep=yes --output="$folder/join.log" "$join_script")
join_job=${join_job%%;*}

echo "parts job $parts_job (parts $tasks of $parts, logs in $folder/part-K.log)"
echo "join job $join_job (after every part has succeeded; writes $poster)"
