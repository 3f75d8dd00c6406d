#!/usr/bin/env bash
# What the bash completion of moravel-render offers as a person types: the
# options, the kinds after --kind, the formats after --format and
# --tile-format, picture files and folders after -o and --from, the join's
# options and parts, and nothing where a number goes.
#   bash_completion.sh COMPLETION_FILE
set -euo pipefail
export LC_ALL=C
completion=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/shots"
touch "$work/a.bmp" "$work/b.PNG" "$work/c.txt" "$work/d.png.txt" "$work/e.exr"
cd "$work"

all="--c --center --check --escape --format --from --help --iterations --kind --paint --part --quiet --reference --size --steps --threads --tile-format --version --view --zoom -o"
# expected offer | the words after "moravel-render", the last one being typed
cases=(
  "$all|''"
  "--threads|--th"
  "--c --center --check --escape --format --from --help --iterations --kind --paint --part --quiet --reference --size --steps --threads --tile-format --version --view --zoom|--"
  "julia mandelbrot2 mandelbrot3|--kind ''"
  "mandelbrot2 mandelbrot3|--kind m"
  "|--kind julia --c 0.1 ''"
  "|--view -1 ''"
  "|--view -1 1 -1 -"
  "--quiet|--view -1 1 -1 1 --q"
  "$all|--view -1 1 -1 1 ''"
  "$all|--paint 1 1 10 ''"
  "$all|--size 10x10 ''"
  "|stray"
  "a.bmp b.PNG e.exr shots|-o ''"
  "shots|--quiet -o s"
  "$all|-o a.bmp ''"
  "a.bmp b.PNG e.exr shots|--from ''"
  "|--part ''"
  "bmp exr png tif|--format ''"
  "jpeg png|--tile-format ''"
  "bilinear single|--steps ''"
  "|--center -1.5 ''"
  "$all|--center -1.5 0 ''"
  "|--zoom ''"
  "join|j"
  "b.PNG e.exr shots|join ''"
  "--format --help --quiet --tile-format --version -o|join -"
  "a.bmp b.PNG e.exr shots|join -o ''"
)
failures=0
for case in "${cases[@]}"; do
  expected=${case%%|*}
  eval "words=(${case#*|})"
  offered=$(bash -c 'source "$1"; shift; COMP_WORDS=(moravel-render "$@"); COMP_CWORD=$#; _moravel_render
                     printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "${words[@]}" | sort -u | xargs)
  if [[ $offered != "$expected" ]]; then
    echo "FAIL: moravel-render ${case#*|}"$'\n'"  expected: $expected"$'\n'"  offered:  $offered"
    failures=$((failures + 1))
  fi
done
if ((failures)); then exit 1; fi
echo "${#cases[@]} completions as expected"
