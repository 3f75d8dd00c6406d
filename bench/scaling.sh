#!/usr/bin/env bash
# moravel-render on many threads against the machine's ceiling and against
# itself on one thread, on the processors given (a list as taskset takes it).
#
#   bench/scaling.sh [--cpus LIST] [--size WxH] [--iterations N] [--repeats R]
#                    [--format bmp|png] [--progress] [--linear] [--render PATH]
#                    [--idle SECONDS]
#
# Each repeat runs, one after the other:
#   ceiling  one single-thread process per processor, each pinned to its own,
#            process K drawing rows K, K + P, K + 2P, ... of the picture (a
#            picture of its own over the whole view, P times coarser
#            vertically), all started together: the wall time until the last
#            one ends;
#   all      one process with one thread per processor, pinned to them all;
#   one      the same process with one thread, pinned to the first processor
#            (with --linear only: it takes P times as long as the others).
# Every process writes the whole of its picture (--format, default bmp, to
# /dev/null; png goes to a file in a temporary folder) and is quiet unless
# --progress is given (then it draws its coarse pass too, as a user's run
# does, logging into /dev/null).
#
# Starting the ceiling's processes from this script takes a while (they
# start one after the other), so each time is also taken for pictures of
# one row, and the difference is the time the rows take: the figures below
# compare those, as bench/ceiling.sh does.
#
# Prints each repeat, then the median and the range of all / ceiling (and
# with --linear of the speed-up one / all as a share of P), and the same
# ratios of the best times of the repeats: on a machine shared with other
# work, the others only ever make a run slower, and the ceiling's slowest
# process decides its time, so the best times are the steadiest figures.
# The view is the whole Mandelbrot^2 set, -2 .. 0.6 x -1.3 .. 1.3.
#
# Not a test: the figures depend on the machine and what else runs on it,
# hence the repeats; run it where nothing else runs on the processors given.
# With --idle, each repeat first waits (up to that many seconds) for half a
# second in which the processors given were at least 95 % idle, and says
# "busy" when it ran without one.
set -euo pipefail
render=build/ci/cli/moravel-render
cpus=0-11
size=1920x1080
iterations=1000
repeats=5
format=bmp
progress=0
linear=0
idle=0
while (($#)); do
  case $1 in
  --cpus) cpus=$2; shift 2 ;;
  --size) size=$2; shift 2 ;;
  --iterations) iterations=$2; shift 2 ;;
  --repeats) repeats=$2; shift 2 ;;
  --format) format=$2; shift 2 ;;
  --progress) progress=1; shift ;;
  --linear) linear=1; shift ;;
  --render) render=$2; shift 2 ;;
  --idle) idle=$2; shift 2 ;;
  *) echo "bench/scaling.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

# The processors of the list, one a line.
mapfile -t processors < <(awk -v list="$cpus" 'BEGIN {
  n = split(list, parts, ",")
  for (i = 1; i <= n; ++i) {
    if (split(parts[i], ends, "-") == 2) { for (c = ends[1]; c <= ends[2]; ++c) print c }
    else print parts[i]
  } }')
count=${#processors[@]}
width=${size%x*}
height=${size#*x}
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

common=(--kind mandelbrot2 --iterations "$iterations" --format "$format")
((progress)) || common+=(--quiet)

output() { if [[ $format == bmp ]]; then echo /dev/null; else echo "$folder/$1.$format"; fi; }

# The --view and --size of rows K, K + P, ... of the whole picture, or of
# the first of them alone when the second argument is 1.
rowsOf() {
  awk -v k="$1" -v n="$count" -v w="$width" -v h="$height" -v one="${2:-0}" 'BEGIN {
    dy = 2.6 / h; top = 1.3 - k * dy
    rows = one ? 1 : int((h - k + n - 1) / n)
    printf "--view -2 0.6 %.17g %.17g --size %dx%d\n", top - rows * n * dy, top, w, rows }'
}

# now: the time in seconds.
now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.4f", e - s }'; }

run() { # run CPUS THREADS OUT ARGS...: one process, its log into /dev/null
  local cpu=$1 threads=$2 out=$3
  shift 3
  taskset -c "$cpu" "$render" "${common[@]}" --threads "$threads" -o "$out" "$@" 2>/dev/null
}

ceiling() { # ceiling [1]
  local start pids=() k
  start=$(now)
  for ((k = 0; k < count; ++k)); do
    # shellcheck disable=SC2046
    run "${processors[k]}" 1 "$(output "part$k")" $(rowsOf "$k" "${1:-0}") &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  elapsed "$start" "$(now)"
}

whole() { # whole THREADS CPUS [1]
  local start rows=$height
  [[ ${3:-0} == 1 ]] && rows=1
  start=$(now)
  run "$2" "$1" "$(output whole)" --view -2 0.6 -1.3 1.3 --size "${width}x$rows"
  elapsed "$start" "$(now)"
}

minus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a - b }'; }

# The idle and all jiffies of the processors given, from /proc/stat.
jiffies() {
  awk -v list=" ${processors[*]} " '/^cpu[0-9]/ {
      n = substr($1, 4); if (index(list, " " n " ") == 0) next
      for (i = 2; i <= NF; ++i) all += $i; idle += $5 + $6 }
    END { print idle, all }' /proc/stat
}

# waitIdle: waits for half a second of idle processors; prints "busy" when
# none came within the time given.
waitIdle() {
  local deadline before after
  deadline=$(awk -v n="$EPOCHREALTIME" -v t="$idle" 'BEGIN { printf "%.3f", n + t }')
  while :; do
    before=$(jiffies)
    sleep 0.5
    after=$(jiffies)
    if awk -v b="$before" -v a="$after" 'BEGIN { split(b, x); split(a, y)
         exit !(y[2] > x[2] && (y[1] - x[1]) / (y[2] - x[2]) >= 0.95) }'; then
      return
    fi
    if awk -v n="$EPOCHREALTIME" -v d="$deadline" 'BEGIN { exit !(n > d) }'; then
      echo busy
      return
    fi
  done
}

echo "processors $cpus ($count), ${size}, $iterations iterations, $format$( ((progress)) && echo ', with progress')"
results=$folder/results
for ((r = 0; r < repeats; ++r)); do
  state=""
  ((idle)) && state=$(waitIdle)
  c=$(minus "$(ceiling)" "$(ceiling 1)")
  a=$(minus "$(whole "$count" "$cpus")" "$(whole "$count" "$cpus" 1)")
  line="rows: ceiling $c s, all threads $a s"
  ratio=$(awk -v a="$a" -v c="$c" 'BEGIN { printf "%.3f", a / c }')
  line+=": $ratio of the ceiling"
  share=""
  if ((linear)); then
    o=$(minus "$(whole 1 "${processors[0]}")" "$(whole 1 "${processors[0]}" 1)")
    share=$(awk -v o="$o" -v a="$a" -v n="$count" 'BEGIN { printf "%.3f", o / a / n }')
    line+=", one thread $o s: $share of linear"
  fi
  echo "$line${state:+ ($state)}"
  echo "$ratio ${share:-0} $c $a ${o:-0}" >>"$results"
done
summary() { # summary COLUMN NAME
  sort -n -k"$1" "$results" | awk -v col="$1" -v name="$2" '{ v[NR] = $col }
    END { if (NR == 0 || v[1] == "") exit
          m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%s: median %.3f, range %.3f .. %.3f (%d repeats)\n", name, m, v[1], v[NR], NR }'
}
summary 1 "all threads / ceiling"
((linear)) && summary 2 "share of linear"
sort -n -k3 "$results" | awk -v n="$count" -v linear="$linear" '
  NR == 1 || $3 < c { c = $3 } NR == 1 || $4 < a { a = $4 } NR == 1 || $5 < o { o = $5 }
  END { printf "best of %d: ceiling %.4f s, all threads %.4f s: %.3f of the ceiling", NR, c, a, a / c
        if (linear) printf "; one thread %.4f s: %.3f of linear", o, o / a / n
        printf "\n" }'
exit 0
