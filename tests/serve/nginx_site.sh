# Sourced by the nginx tests: Debian's nginx with a moravel-serve site, and
# moravel-serve instances, all in a temporary folder ($work) with free
# ports. Every process started here is stopped on every way out.
#   serve=MORAVEL_SERVE; source nginx_site.sh
command -v nginx >/dev/null || { echo "nginx is missing (scripts/deps.sh installs it)"; exit 1; }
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

# An instance on a free port, with the options given after the name; its
# port, once it says where it listens, in NAME.port, its pid in NAME.pid.
start_instance() { # NAME OPTION...
  local name=$1; shift
  : >"$work/$name.log"  # there before the instance opens it, for the loop below
  "$serve" --listen 127.0.0.1:0 --quiet "$@" >/dev/null 2>"$work/$name.log" &
  pids+=($!)
  echo $! >"$work/$name.pid"
  for _ in $(seq 400); do
    sed -nE 's|.*serving http://127.0.0.1:([0-9]+)/.*|\1|p' "$work/$name.log" >"$work/$name.port"
    [[ -s $work/$name.port ]] && return
    sleep 0.05
  done
  echo "FAIL: the instance $name did not start: $(cat "$work/$name.log")"
  exit 1
}

# nginx with the site in front of the instances a and b, on a free port
# ($port): the site's two upstream ports become theirs, its cache a folder
# here, inside a main configuration that keeps everything in the folder.
start_nginx() { # SITE_CONF
  local site=$1 port_a port_b
  port_a=$(cat "$work/a.port") port_b=$(cat "$work/b.port")
  mkdir -p "$work/cache" "$work/temp"
  local user_line=""
  [[ $(id -u) -ne 0 ]] || user_line="user root;"
  # A port nothing listens on; another is tried when someone takes it first.
  for _ in $(seq 20); do
    port=$((20000 + RANDOM % 30000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue
    sed -e "s|127.0.0.1:8081|127.0.0.1:$port_a|; s|127.0.0.1:8082|127.0.0.1:$port_b|" \
        -e "s|listen 80;|listen 127.0.0.1:$port;|; /listen \[::\]:80;/d" \
        -e "s|/var/cache/nginx/moravel|$work/cache|" "$site" >"$work/site.conf"
    grep -q "127.0.0.1:$port_a" "$work/site.conf" && grep -q "$work/cache" "$work/site.conf" \
      || { echo "FAIL: the site's upstream or cache were not where the test expects them"; exit 1; }
    cat >"$work/nginx.conf" <<CONF
$user_line
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 1024; }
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
    "$nginx" -t -q -p "$work" -c "$work/nginx.conf" -e "$work/error.log" \
      || { cat "$work/error.log"; echo "FAIL: nginx -t"; exit 1; }
    if "$nginx" -p "$work" -c "$work/nginx.conf" -e "$work/error.log" 2>>"$work/start.log"; then
      for _ in $(seq 100); do
        [[ -s $work/nginx.pid ]] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return
        sleep 0.05
      done
    fi
  done
  echo "FAIL: nginx did not start: $(cat "$work/start.log" "$work/error.log" 2>/dev/null)"
  exit 1
}
