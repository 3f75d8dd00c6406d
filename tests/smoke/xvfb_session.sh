# Shared by the smoke tests: a private Xvfb display and helpers to drive the
# real window. Sourced, not run.
set -euo pipefail

if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
  echo "Xvfb or xdotool is missing"; exit 77
fi

work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!

# until COMMAND...: runs the command every tenth of a second until it
# succeeds (0) or a minute has gone (1). The signs below are waited for
# this way, never assumed after a pause; the minute only ends a test that
# fails.
until_true() {
  local _
  for _ in $(seq 600); do "$@" && return 0; sleep 0.1; done
  return 1
}

until_true test -s "$work/display" || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(cat "$work/display")"
app_pid=""
cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A region of the screen (WIDTHxHEIGHT+X+Y) into a picture file.
shot() { import -window root "$work/screen.png"; convert "$work/screen.png" -crop "$1" +repage "$2"; }

# Whether the region now differs from the picture in a file in more than
# THRESHOLD pixels: region file threshold.
changed_from() {
  shot "$1" "$work/now.png"
  local changed
  changed=$(compare -metric AE "$2" "$work/now.png" null: 2>&1 || true)
  [[ ${changed%% *} -gt $3 ]]
}

# Whether the window shows more than one colour: it has been painted.
painted() {
  local geometry
  geometry=$(xdotool getwindowgeometry --shell "$window" | awk -F= '/^(X|Y|WIDTH|HEIGHT)=/ {v[$1]=$2} END {print v["WIDTH"] "x" v["HEIGHT"] "+" v["X"] "+" v["Y"]}')
  shot "$geometry" "$work/window.png"
  [[ $(convert "$work/window.png" -format %k info:) -gt 1 ]]
}

# Starts the program and waits until its main window "Moravel" is mapped
# and painted.
start_moravel() {
  "$MORAVEL" >"$work/app.log" 2>&1 &
  app_pid=$!
  window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Moravel$' | head -n 1)
  [[ -n "$window" ]] || { echo "the window did not appear"; cat "$work/app.log"; exit 1; }
  until_true painted || { echo "the window was not painted"; exit 1; }
}

# Whether the keyboard's focus is in the window given.
has_focus() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]; }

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
