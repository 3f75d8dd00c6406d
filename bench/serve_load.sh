#!/usr/bin/env bash
# The tile server under load, measured with wrk (not a test). Every figure
# names the processors it ran on: the server's (taskset) and wrk's apart.
#   1. one render thread on one processor: rendered tiles a second, two
#      clients so that the thread never waits for the next request;
#   2. rendered tiles a second with 4 and with 12 threads on as many
#      processors (as far as the processors given reach), against the one
#      thread's rate times the threads (the goal: at least 0.9 of it);
#   3. tiles a second from the cache on 4 processors, 64 clients over 256
#      tiles, beside nginx serving the same 256 PNG files from disk on the
#      same processors (the goal: at least 0.8 of nginx), and the same with
#      16 render threads on those 4 processors (never slower);
#   4. latency, median and 99th percentile, rendered on 4 threads and 4
#      processors, with closed-loop clients asking for distinct tiles at 1x,
#      2x and 4x the capacity (4, 8 and 16 clients), with the 503s;
#   5. the peak memory under 60 s of 256 clients asking for new tiles,
#      against the cache's size, small enough to fill (the goal: at most
#      100 MB more).
# MORAVEL_BENCH_PARTS=3,4 runs only those parts (1 comes with 2).
# Each line also gives the requests a second of processor time the server
# had (/proc), which holds on a machine that other work loads as well.
#   bench/serve_load.sh [MORAVEL_SERVE]
# It runs on the processors it is given (taskset -c 0-14 bench/serve_load.sh):
# wrk has the last three, the servers the others from the first on. It needs
# 7 for the 4-processor figures; the 12-thread figure needs 15.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
serve=${1:-$here/../build/release/serve/moravel-serve}
cpus=()
IFS=, read -ra ranges < <(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status)
for range in "${ranges[@]}"; do
  for ((cpu = ${range%-*}; cpu <= ${range#*-}; ++cpu)); do cpus+=("$cpu"); done
done
processors=${#cpus[@]}
((processors >= 7)) || { echo "needs at least 7 processors: 4 for the servers, 3 for wrk"; exit 1; }
server_room=$((processors - 3))
wrk_cpus=$(IFS=,; echo "${cpus[*]:server_room}")
first() { (IFS=,; echo "${cpus[*]:0:$1}"); }  # the first N processors, as taskset takes them
cache_mb=64
command -v wrk >/dev/null || { echo "wrk is missing: apt install wrk"; exit 1; }
command -v nginx >/dev/null || { echo "nginx is missing: apt install nginx"; exit 1; }
[[ -x $serve ]] || { echo "no $serve (build it: cmake --build --preset release --target moravel-serve)"; exit 1; }
lua=$here/serve_tiles.lua
work=$(mktemp -d)
pid=""
stop_server() { [[ -z $pid ]] || { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; pid=""; }; }
stop_nginx() { [[ ! -s $work/nginx.pid ]] || { kill "$(cat "$work/nginx.pid")" 2>/dev/null || true; rm -f "$work/nginx.pid"; }; }
trap 'stop_server; stop_nginx; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The server in a session of its own, as nginx puts itself: with the
# scheduler's autogroups each session has its share of a busy machine, and
# the server must not share the script's with wrk.
start_server() { # CPUS OPTIONS...
  local on=$1; shift
  setsid taskset -c "$on" "$serve" --listen 127.0.0.1:0 --quiet "$@" >/dev/null 2>"$work/server.log" &
  pid=$!
  for _ in $(seq 200); do
    port=$(sed -nE 's|.*serving http://127.0.0.1:([0-9]+)/.*|\1|p' "$work/server.log")
    [[ -n $port ]] && { [[ $(cat "/proc/$pid/comm") == moravel-serve ]] || { echo "setsid forked"; exit 1; }; return; }
    sleep 0.05
  done
  echo "the server did not start: $(cat "$work/server.log")"; exit 1
}
# The processor time the server's processes have had, in clock ticks: on a
# machine that others load too, the requests a processor-second says what
# the code costs whatever share of the processors it was given.
server_pids() { if [[ -n $pid ]]; then echo "$pid"; else cat "$work/nginx.pid"; pgrep -P "$(cat "$work/nginx.pid")"; fi; }
cpu_ticks() { local total=0; for p in $(server_pids); do total=$((total + $(awk '{ print $14 + $15 }' "/proc/$p/stat"))); done; echo "$total"; }
# run_wrk NAME CONNECTIONS SECONDS [ENV...]: prints requests/s, median, p99,
# non-200s and the requests a processor-second of the server.
run_wrk() {
  local name=$1 connections=$2 seconds=$3; shift 3
  local wrk_threads=$((connections < 3 ? connections : 3))
  local before after
  before=$(cpu_ticks)
  env "$@" taskset -c "$wrk_cpus" wrk -t "$wrk_threads" -c "$connections" -d "${seconds}s" --latency -s "$lua" \
    "http://127.0.0.1:$port" >"$work/$name.txt"
  after=$(cpu_ticks)
  local rate median p99 errors total per_cpu
  rate=$(awk '/^Requests\/sec/ { print $2 }' "$work/$name.txt")
  total=$(awk '/requests in/ { print $1 }' "$work/$name.txt")
  per_cpu=$(awk -v n="$total" -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.0f", t ? n * hz / t : 0 }')
  median=$(awk '$1 == "50%" { print $2 }' "$work/$name.txt")
  p99=$(awk '$1 == "99%" { print $2 }' "$work/$name.txt")
  errors=$(grep -E 'Non-2xx|Socket errors' "$work/$name.txt" | tr -s ' ' | tr '\n' ' ' || true)
  printf '  %-48s %9s/s  %7s/cpu-s  median %8s  p99 %8s  %s\n' "$name" "$rate" "$per_cpu" "$median" "$p99" "$errors"
  echo "$rate" >"$work/$name.rate"
  echo "$per_cpu" >"$work/$name.percpu"
}
rate_of() { cat "$work/$1.rate"; }
per_cpu_of() { cat "$work/$1.percpu"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "moravel-serve load on processors ${cpus[*]} (wrk on $wrk_cpus); load average $(cut -d' ' -f1-3 /proc/loadavg)"

parts=${MORAVEL_BENCH_PARTS:-1,2,3,4,5}
part() { [[ ,$parts, == *,$1,* ]]; }

if part 1 || part 2; then
echo "1. one render thread on processor ${cpus[0]}"
start_server "${cpus[0]}" --threads 1 --cache-mb 0
run_wrk "rendered, 1 thread" 2 15
stop_server
single=$(rate_of "rendered, 1 thread")

echo "2. rendered tiles on more threads"
for threads in 4 12; do
  ((threads <= server_room)) || { echo "  $threads threads: not enough processors"; continue; }
  start_server "$(first "$threads")" --threads "$threads" --cache-mb 0
  run_wrk "rendered, $threads threads on processors $(first "$threads")" $((4 * threads)) 20
  stop_server
  name="rendered, $threads threads on processors $(first "$threads")"
  many=$(rate_of "$name")
  echo "  scaling from 1 to $threads threads: $(ratio "$many" "$(awk -v s="$single" -v t="$threads" 'BEGIN { print s * t }')") of the rate (goal 0.9), $(ratio "$(per_cpu_of "$name")" "$(per_cpu_of "rendered, 1 thread")") of the tiles a processor-second"
done

fi

if part 3; then
echo "3. tiles from the cache against nginx serving the same files, on processors $(first 4)"
start_server "$(first 4)" --threads 4 --cache-mb "$cache_mb"
run_wrk "warming 256 tiles" 8 5 TILES=256 >/dev/null
# The same 256 tiles as files, where nginx finds them under the same paths.
mkdir -p "$work/files"
for ((i = 0; i < 256; ++i)); do
  k=$(((i * 7919) % (640 * 640)))
  path=/v1/mandelbrot2/500/0,0/1,3,7/10/$((k % 640))/$((192 + k / 640)).png
  mkdir -p "$work/files${path%/*}"
  curl -sf -o "$work/files$path" "http://127.0.0.1:$port$path"
done
run_wrk "moravel-serve from its cache, 4 threads" 64 15 TILES=256
stop_server
start_server "$(first 4)" --threads 16 --cache-mb "$cache_mb"
run_wrk "warming 256 tiles" 8 5 TILES=256 >/dev/null
run_wrk "moravel-serve from its cache, 16 threads" 64 15 TILES=256
stop_server
user_line=""
[[ $(id -u) -ne 0 ]] || user_line="user root;"
for ((attempt = 0; attempt < 20; ++attempt)); do
  port=$((20000 + RANDOM % 30000))
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
done
mkdir -p "$work/temp"
cat >"$work/nginx.conf" <<CONF
$user_line
worker_processes 4;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 1024; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    client_body_temp_path $work/temp/body;
    proxy_temp_path $work/temp/proxy;
    fastcgi_temp_path $work/temp/fastcgi;
    uwsgi_temp_path $work/temp/uwsgi;
    scgi_temp_path $work/temp/scgi;
    server {
        listen 127.0.0.1:$port;
        root $work/files;
        location / { default_type image/png; }
    }
}
CONF
taskset -c "$(first 4)" nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log"
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.05; done
pid=""
run_wrk "nginx from disk, 4 workers" 64 15 TILES=256
stop_nginx
ours=$(rate_of "moravel-serve from its cache, 4 threads")
theirs=$(rate_of "nginx from disk, 4 workers")
echo "  cached tiles against nginx: $(ratio "$ours" "$theirs") of the rate (goal 0.8), $(ratio "$(per_cpu_of "moravel-serve from its cache, 4 threads")" "$(per_cpu_of "nginx from disk, 4 workers")") of the requests a processor-second; 16 threads against 4: $(ratio "$(rate_of "moravel-serve from its cache, 16 threads")" "$ours")"

fi

if part 4; then
echo "4. latency, rendered, 4 threads on processors $(first 4), distinct tiles"
for load in 1 2 4; do
  start_server "$(first 4)" --threads 4 --cache-mb 0
  run_wrk "${load}x capacity: $((4 * load)) clients" $((4 * load)) 30
  stop_server
done

fi

if part 5; then
echo "5. memory, 4 threads on processors $(first 4), a cache of $cache_mb MB"
start_server "$(first 4)" --threads 4 --cache-mb "$cache_mb"
run_wrk "256 clients for 60 s, rendered" 256 60
peak_kb=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")
cached=$(curl -s "http://127.0.0.1:$port/metrics" | awk '$1 == "moravel_tile_cache_bytes" { print $2 }')
stop_server
awk -v p="$peak_kb" -v c="$cache_mb" -v b="$cached" \
  'BEGIN { printf "  peak memory: %.0f MB with a cache of %d MB (%.0f MB in it at the end): %.0f MB beyond the cache (goal 100)\n", p / 1024, c, b / 1048576, p / 1024 - c }'
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
