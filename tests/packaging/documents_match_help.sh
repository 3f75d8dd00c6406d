#!/usr/bin/env bash
# The manual page and the bash completion know the options that --help
# lists, no more and no fewer; the page lists the exit statuses the program
# defines; the completion offers the kinds the program accepts. A program
# without a completion (moravel-serve) has its page checked alone.
#   documents_match_help.sh PROGRAM PACKAGING_DIR EXIT_STATUS_H
set -euo pipefail
export LC_ALL=C
render=$1 dir=$2 statuses_header=$3
name=$(basename "$render")
page=$dir/$name.1
completion=$dir/$name.bash-completion
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
same() { # same WHAT EXPECTED ACTUAL
  [[ $2 == "$3" ]] || fail "$1:"$'\n'"  expected: $(echo $2)"$'\n'"  found:    $(echo $3)"
}

# The first word of each .TP item in one section of the page, "\-" read as "-".
page_items() {
  awk -v section="$1" '
    /^\.SH/ { inside = ($0 ~ "^\\.SH \"?" section "\"?$"); next }
    inside && /^\.TP/ { getline; sub(/^\.[A-Z]+ +/, ""); gsub(/"/, ""); gsub(/\\-/, "-"); split($0, w, " "); print w[1] }
  ' "$page" | sort
}
# What the completion offers for the words after "moravel-render".
completions() {
  bash -c 'source "$1"; shift; COMP_WORDS=(moravel-render "$@"); COMP_CWORD=$#; _moravel_render
           printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@" | sort
}

help_options=$("$render" --help | sed -nE 's/^  (-{1,2}[a-z][a-z0-9-]*).*/\1/p' | sort)
[[ -n $help_options ]] || fail "no options found in --help"
same "options of the manual page" "$help_options" "$(page_items OPTIONS)"
[[ ! -f $completion ]] || same "options of the completion" "$help_options" "$(completions '')"

defined_statuses=$(sed -nE 's/.*constexpr int kExit[A-Za-z]+ = ([0-9]+);.*/\1/p' "$statuses_header" | sort)
[[ -n $defined_statuses ]] || fail "no exit statuses found in $statuses_header"
same "exit statuses of the manual page" "$defined_statuses" "$(page_items 'EXIT STATUS')"

if [[ ! -f $completion ]]; then
  if ((failures)); then exit 1; fi
  echo "the manual page of $name matches --help: $(echo $help_options | wc -w) options"
  exit 0
fi

# The program names its kinds when it refuses one: "... for --kind (a, b or c)".
refusal=$("$render" --kind none -o unused.bmp 2>&1 || true)
kinds=$(sed -nE 's/.*--kind \((.*)\).*/\1/p' <<<"$refusal" | sed -E 's/,? or /, /; s/, /\n/g' | sort)
[[ -n $kinds ]] || fail "no kinds in '$refusal'"
same "kinds of the completion" "$kinds" "$(completions --kind '')"
for kind in $kinds; do
  grep -q "^\.BR\? .*$kind" "$page" || fail "the manual page does not name the kind $kind"
done

if ((failures)); then exit 1; fi
echo "the manual page and the completion match --help: $(echo $help_options | wc -w) options, kinds $(echo $kinds)"
