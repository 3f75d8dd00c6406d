#!/usr/bin/env bash
# The same bytes everywhere: every view of golden_views.txt rendered by
# moravel-render must be the file of its recorded SHA-256, on 1, 2, 7 and 15
# threads, joined from 1, 4 and 9 parts, with every deep kernel of the
# build, and by the same program built for this machine's processor
# (-march=native). The presets run it with each compiler and optimisation.
#   deep_golden.sh RENDER NATIVE_RENDER "KERNEL..."      check
#   deep_golden.sh RENDER - "" --record                  print the table's hashes
set -euo pipefail
render=$1
native=$2
kernels=$3
record=${4:-}
table=$(dirname "$0")/golden_views.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

hashOf() { sha256sum "$1" | cut -d' ' -f1; }

# expect NAME WHAT FILE WANTED
expect() {
  local got
  got=$(hashOf "$3")
  if [[ $got != "$4" ]]; then
    echo "FAIL $1: $2 gave $got, wanted $4" >&2
    failures=$((failures + 1))
  fi
}

while read -r name golden args; do
  [[ -z $name || $name == \#* ]] && continue
  read -ra options <<<"$args"
  "$render" "${options[@]}" --threads 1 --quiet -o "$work/one.png"
  if [[ -n $record ]]; then
    echo "$name $(hashOf "$work/one.png")"
    continue
  fi
  expect "$name" "one thread" "$work/one.png" "$golden"
  for threads in 2 7 15; do
    "$render" "${options[@]}" --threads "$threads" --quiet -o "$work/many.png"
    expect "$name" "$threads threads" "$work/many.png" "$golden"
  done
  for parts in 1 4 9; do
    rm -f "$work"/part-*.png
    for ((k = 0; k < parts; k++)); do
      "$render" "${options[@]}" --threads 2 --quiet --part "$k/$parts" -o "$work/part-$k.png"
    done
    "$render" join --quiet -o "$work/joined.png" "$work"/part-*.png
    expect "$name" "$parts parts joined" "$work/joined.png" "$golden"
  done
  for kernel in $kernels; do
    MORAVEL_DEEP_KERNEL=$kernel "$render" "${options[@]}" --threads 3 --quiet -o "$work/kernel.png"
    expect "$name" "kernel $kernel" "$work/kernel.png" "$golden"
  done
  if [[ $native != - ]]; then
    "$native" "${options[@]}" --threads 3 --quiet -o "$work/native.png"
    expect "$name" "-march=native" "$work/native.png" "$golden"
  fi
done <"$table"

if ((failures)); then
  echo "$failures files differ" >&2
  exit 1
fi
echo "every file as recorded"
