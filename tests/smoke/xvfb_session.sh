# Shared by the smoke tests: a private Xvfb display and helpers to drive the
# real window. Sourced, not run.
set -euo pipefail

if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
  echo "Xvfb or xdotool is missing"; exit 77
fi

work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
app_pid=""
cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Starts the program and waits until its main window "Moravel" is mapped.
start_moravel() {
  "$MORAVEL" >"$work/app.log" 2>&1 &
  app_pid=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Moravel$' | head -n 1)
  [[ -n "$window" ]] || { echo "the window did not appear"; cat "$work/app.log"; exit 1; }
  sleep 0.5
}

# Closes the window as a window manager would and returns the exit status.
close_moravel() {
  "$X11_CLOSE" "$window"
  local status=0
  timeout "${CLOSE_WAIT:-30}" tail --pid="$app_pid" -f /dev/null || { echo "the program did not end"; exit 1; }
  wait "$app_pid" || status=$?
  app_pid=""
  return "$status"
}

# The window's top-left corner on the screen.
window_origin() {
  eval "$(xdotool getwindowgeometry --shell "$window")"
  echo "$X $Y"
}
