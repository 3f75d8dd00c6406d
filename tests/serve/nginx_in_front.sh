#!/usr/bin/env bash
# Debian's nginx with the packaged site in front of two moravel-serve
# instances (nginx_site.sh), all in a temporary folder with its own ports: the
# site passes nginx -t; tiles through nginx are the tiles an instance
# serves itself; the second request for a tile is a hit of nginx's cache;
# with one instance stopped, requests still succeed and nginx takes it out
# of the upstream. Every process it
# starts is stopped on every way out.
#   nginx_in_front.sh MORAVEL_SERVE SITE_CONF
set -euo pipefail
serve=$(realpath "$1") site=$(realpath "$2")
command -v curl >/dev/null || { echo "curl is missing"; exit 1; }
source "$(dirname "$0")/nginx_site.sh"

start_instance a --threads 2
start_instance b --threads 2
port_a=$(cat "$work/a.port") port_b=$(cat "$work/b.port")
start_nginx "$site"

fetch() { # URL FILE: the status, the headers in FILE.headers
  curl -s -o "$2" -D "$2.headers" -w '%{http_code}' "$1"
}
cache_status() { sed -nE 's/^X-Cache-Status: *([A-Z]+).*/\1/ip' "$1.headers" | tr -d '\r'; }

tile=/v1/mandelbrot2/500/0,0/1,3,7/3/2/3.png
[[ $(fetch "http://127.0.0.1:$port$tile" "$work/first.png") == 200 ]] || fail "the first tile through nginx"
[[ $(cache_status "$work/first.png") == MISS ]] || fail "the first request is no miss: $(cache_status "$work/first.png")"
[[ $(fetch "http://127.0.0.1:$port_a$tile" "$work/direct.png") == 200 ]] || fail "the tile from the instance"
cmp -s "$work/first.png" "$work/direct.png" || fail "the tile through nginx differs from the instance's"
[[ $(fetch "http://127.0.0.1:$port$tile" "$work/second.png") == 200 ]] || fail "the second tile through nginx"
[[ $(cache_status "$work/second.png") == HIT ]] || fail "the second request is no hit: $(cache_status "$work/second.png")"
cmp -s "$work/first.png" "$work/second.png" || fail "the cached tile differs"
[[ $(fetch "http://127.0.0.1:$port/" "$work/page.html") == 200 ]] && grep -q openseadragon "$work/page.html" \
  || fail "the page through nginx"
[[ $(fetch "http://127.0.0.1:$port/v1/julia/x/0,0/grey/0/0/0.png" "$work/bad") == 400 ]] || fail "a bad tile is not 400"

# One instance stopped: every request still gets its tile, from the other.
kill -TERM "$(cat "$work/a.pid")"
for _ in $(seq 100); do kill -0 "$(cat "$work/a.pid")" 2>/dev/null || break; sleep 0.05; done
kill -0 "$(cat "$work/a.pid")" 2>/dev/null && fail "the instance did not stop"
for x in 0 1 2 3 4 5; do
  path=/v1/julia/300/0.104945,0.788569/grey/3/$x/4.png
  [[ $(fetch "http://127.0.0.1:$port$path" "$work/after.png") == 200 ]] || fail "tile $path with one instance stopped"
  [[ $(fetch "http://127.0.0.1:$port_b$path" "$work/after-direct.png") == 200 ]] \
    && cmp -s "$work/after.png" "$work/after-direct.png" || fail "tile $path differs from the instance's"
done

# A refused connection is a failure: the stopped instance is taken out.
grep -q "127.0.0.1:$port_a.*" "$work/error.log" && grep -q "temporarily disabled" "$work/error.log" \
  || fail "the stopped instance was not taken out of the upstream"

if ((failures)); then cat "$work/error.log"; exit 1; fi
echo "nginx in front of two instances: tiles equal, a cache hit the second time, on with one instance stopped"
