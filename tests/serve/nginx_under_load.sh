#!/usr/bin/env bash
# The packaged nginx site in front of two moravel-serve instances of two
# render threads each, under four times what they can draw: 16 clients
# asking for distinct tiles for 30 s (closed_loop_load). The instances'
# queues are kept short (--max-queue 1), so that they are busy and say 503
# all along. The site must send a busy request to the other instance and
# never take an instance out for being busy: no 502, every answer a 200 or
# a 503 within a second, and both instances still serving at the end.
#   nginx_under_load.sh MORAVEL_SERVE SITE_CONF CLOSED_LOOP_LOAD
set -euo pipefail
serve=$(realpath "$1") site=$(realpath "$2") load=$(realpath "$3")
command -v curl >/dev/null || { echo "curl is missing"; exit 1; }
source "$(dirname "$0")/nginx_site.sh"

start_instance a --threads 2 --max-queue 1
start_instance b --threads 2 --max-queue 1
port_a=$(cat "$work/a.port") port_b=$(cat "$work/b.port")
start_nginx "$site"

"$load" "$port" 16 30 1000 >"$work/load.txt" || fail "an answer that is neither a 200 nor a quick 503"
cat "$work/load.txt"
grep -q '^ *200:' "$work/load.txt" || fail "no tile came through"
grep -q '502:' "$work/load.txt" && fail "nginx answered 502: it took every instance out"

metric() { # PORT NAME
  curl -s "http://127.0.0.1:$1/metrics" | awk -v name="$2" '$1 == name { print $2 }'
}
for instance in a b; do
  instance_port=$(cat "$work/$instance.port")
  rendered=$(metric "$instance_port" moravel_tiles_rendered_total)
  shed=$(metric "$instance_port" moravel_tile_requests_shed_total)
  echo "instance $instance: $rendered tiles rendered, $shed requests answered 503"
  [[ ${rendered:-0} -gt 0 ]] || fail "instance $instance rendered nothing"
  [[ ${shed:-0} -gt 0 ]] || fail "instance $instance was never busy: the load proved nothing"
done
# Both still in: a tile asked for now comes at once.
status=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/v1/julia/100/0,0/grey/2/1/1.png")
[[ $status == 200 ]] || fail "after the load, a tile through nginx is $status"
grep -E 'no live upstreams|temporarily disabled' "$work/error.log" && fail "nginx took an instance out"

if ((failures)); then tail -20 "$work/error.log"; exit 1; fi
echo "nginx under 4x load: no 502, every answer a 200 or a quick 503, both instances in"
