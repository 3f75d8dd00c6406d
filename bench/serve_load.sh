#!/usr/bin/env bash
# The tile server under load, measured with wrk (not a test):
#   1. one processor's tile rate: the server pinned to one processor with
#      one render thread (which compresses each tile's PNG itself), one
#      client, every tile new;
#   2. rendered tiles a second with 64 clients, the server on the other
#      processors but three (wrk has those), against that rate times its
#      processors (the goal: at least 0.85 of it);
#   3. tiles a second from the cache, 64 clients over 256 tiles;
#   4. the peak memory under 60 s of 256 clients asking for new tiles,
#      against the cache's size, small enough to fill (the goal: at most
#      100 MB more).
# Latency median and 99th percentile for each.
#   bench/serve_load.sh [MORAVEL_SERVE]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
serve=${1:-$here/../build/release/serve/moravel-serve}
# The processors this script may run on (taskset -c 2-14 bench/serve_load.sh
# keeps it off 0 and 1): the server takes all but the last three, wrk those.
cpus=()
IFS=, read -ra ranges < <(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status)
for range in "${ranges[@]}"; do
  for ((cpu = ${range%-*}; cpu <= ${range#*-}; ++cpu)); do cpus+=("$cpu"); done
done
processors=${#cpus[@]}
((processors >= 5)) || { echo "needs at least 5 processors: the server's and wrk's"; exit 1; }
threads=$((processors - 3))
server_cpus=$(IFS=,; echo "${cpus[*]:0:threads}")
wrk_cpus=$(IFS=,; echo "${cpus[*]:threads}")
cache_mb=64
command -v wrk >/dev/null || { echo "wrk is missing: apt install wrk"; exit 1; }
[[ -x $serve ]] || { echo "no $serve (build it: cmake --build --preset release --target moravel-serve)"; exit 1; }
lua=$here/serve_tiles.lua
work=$(mktemp -d)
pid=""
stop_server() { [[ -z $pid ]] || { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; pid=""; }; }
trap 'stop_server; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

start_server() { # CPUS OPTIONS...
  local cpus=$1; shift
  taskset -c "$cpus" "$serve" --listen 127.0.0.1:0 --quiet "$@" >/dev/null 2>"$work/server.log" &
  pid=$!
  for _ in $(seq 200); do
    port=$(sed -nE 's|.*serving http://127.0.0.1:([0-9]+)/.*|\1|p' "$work/server.log")
    [[ -n $port ]] && return
    sleep 0.05
  done
  echo "the server did not start: $(cat "$work/server.log")"; exit 1
}
# run_wrk NAME CONNECTIONS SECONDS [ENV...]: prints requests/s, median, p99.
run_wrk() {
  local name=$1 connections=$2 seconds=$3; shift 3
  local wrk_threads=$((connections < 4 ? connections : 4))
  env "$@" taskset -c "$wrk_cpus" wrk -t "$wrk_threads" -c "$connections" -d "${seconds}s" --latency -s "$lua" "http://127.0.0.1:$port" \
    >"$work/$name.txt"
  local rate median p99 errors
  rate=$(awk '/^Requests\/sec/ { print $2 }' "$work/$name.txt")
  median=$(awk '$1 == "50%" { print $2 }' "$work/$name.txt")
  p99=$(awk '$1 == "99%" { print $2 }' "$work/$name.txt")
  errors=$(grep -E 'Non-2xx|Socket errors' "$work/$name.txt" | tr '\n' ' ' || true)
  printf '%-34s %10s tiles/s   median %8s   p99 %8s   %s\n' "$name" "$rate" "$median" "$p99" "$errors"
  echo "$rate" >"$work/$name.rate"
}

echo "moravel-serve load: server on processors $server_cpus, wrk on $wrk_cpus; load average $(cut -d' ' -f1-3 /proc/loadavg)"
start_server "${cpus[0]}" --threads 1 --cache-mb 0
run_wrk "one thread, one client" 1 15
stop_server

start_server "$server_cpus" --threads "$threads" --cache-mb 0
run_wrk "$threads threads, 64 clients, rendered" 64 20
stop_server
single=$(cat "$work/one thread, one client.rate")
many=$(cat "$work/$threads threads, 64 clients, rendered.rate")
awk -v s="$single" -v m="$many" -v t="$threads" \
  'BEGIN { printf "scaling: %.2f of %d x one processor'"'"'s rate (goal 0.85)\n", m / (s * t), t }'

start_server "$server_cpus" --threads "$threads" --cache-mb "$cache_mb"
run_wrk "warming 256 tiles" 8 5 TILES=256 >/dev/null
run_wrk "64 clients, from the cache" 64 10 TILES=256
stop_server

start_server "$server_cpus" --threads "$threads" --cache-mb "$cache_mb"
run_wrk "256 clients for 60 s, rendered" 256 60
peak_kb=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")
cached=$(curl -s "http://127.0.0.1:$port/metrics" | awk '$1 == "moravel_tile_cache_bytes" { print $2 }')
stop_server
awk -v p="$peak_kb" -v c="$cache_mb" -v b="$cached" \
  'BEGIN { printf "peak memory: %.0f MB with a cache of %d MB (%.0f MB in it at the end): %.0f MB beyond the cache (goal 100)\n", p / 1024, c, b / 1048576, p / 1024 - c }'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
