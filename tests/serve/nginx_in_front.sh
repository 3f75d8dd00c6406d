#!/usr/bin/env bash
# Debian's nginx with the packaged site in front of two moravel-serve
# instances, all in a temporary folder with its own prefix and ports: the
# site passes nginx -t; tiles through nginx are the tiles an instance
# serves itself; the second request for a tile is a hit of nginx's cache;
# with one instance stopped, requests still succeed. Every process it
# starts is stopped on every way out.
#   nginx_in_front.sh MORAVEL_SERVE SITE_CONF
set -euo pipefail
serve=$(realpath "$1") site=$(realpath "$2")
command -v nginx >/dev/null || { echo "nginx is missing (scripts/deps.sh installs it)"; exit 1; }
command -v curl >/dev/null || { echo "curl is missing"; exit 1; }
nginx=$(command -v nginx)

work=$(mktemp -d)
pids=()
cleanup() {
  local status=$?
  [[ -f $work/nginx.pid ]] && kill "$(cat "$work/nginx.pid")" 2>/dev/null
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# An instance on a free port; its port, once it says where it listens, in NAME.port.
start_instance() { # NAME
  "$serve" --listen 127.0.0.1:0 --threads 2 --quiet >/dev/null 2>"$work/$1.log" &
  pids+=($!)
  echo $! >"$work/$1.pid"
  for _ in $(seq 200); do
    sed -nE 's|.*serving http://127.0.0.1:([0-9]+)/.*|\1|p' "$work/$1.log" >"$work/$1.port"
    [[ -s $work/$1.port ]] && return
    sleep 0.05
  done
  echo "FAIL: the instance $1 did not start: $(cat "$work/$1.log")"
  exit 1
}
start_instance a
start_instance b
port_a=$(cat "$work/a.port") port_b=$(cat "$work/b.port")

# A port nothing listens on, for nginx.
for _ in $(seq 50); do
  port=$((20000 + RANDOM % 30000))
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
done

# The packaged site with this test's ports and cache, inside a main
# configuration that keeps everything in the folder.
mkdir -p "$work/cache" "$work/temp"
sed -e "s|127.0.0.1:8081|127.0.0.1:$port_a|; s|127.0.0.1:8082|127.0.0.1:$port_b|" \
    -e "s|listen 80;|listen 127.0.0.1:$port;|; /listen \[::\]:80;/d" \
    -e "s|/var/cache/nginx/moravel|$work/cache|" "$site" >"$work/site.conf"
grep -q "127.0.0.1:$port_a" "$work/site.conf" && grep -q "$work/cache" "$work/site.conf" \
  || { echo "FAIL: the site's upstream or cache were not where the test expects them"; exit 1; }
user_line=""
[[ $(id -u) -ne 0 ]] || user_line="user root;"
cat >"$work/nginx.conf" <<CONF
$user_line
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 256; }
http {
    access_log $work/access.log;
    client_body_temp_path $work/temp/body;
    proxy_temp_path $work/temp/proxy;
    fastcgi_temp_path $work/temp/fastcgi;
    uwsgi_temp_path $work/temp/uwsgi;
    scgi_temp_path $work/temp/scgi;
    include $work/site.conf;
}
CONF
"$nginx" -t -q -p "$work" -c "$work/nginx.conf" -e "$work/error.log" || { cat "$work/error.log"; echo "FAIL: nginx -t"; exit 1; }
"$nginx" -p "$work" -c "$work/nginx.conf" -e "$work/error.log"
for _ in $(seq 100); do [[ -s $work/nginx.pid ]] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.05; done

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

if ((failures)); then cat "$work/error.log"; exit 1; fi
echo "nginx in front of two instances: tiles equal, a cache hit the second time, on with one instance stopped"
