#!/usr/bin/env bash
# Takes the metainfo's screenshot from the real window under Xvfb: the
# window as it opens, counted and then painted with its default factors.
#   packaging/take_screenshot.sh BUILD_DIR [OUTPUT.png]
# (default output: packaging/screenshot.png)
set -euo pipefail
build=$1
output=${2:-$(dirname "$0")/screenshot.png}
MORAVEL=$build/app/moravel X11_CLOSE=$build/tests/smoke/x11_close
source "$(dirname "$0")/../tests/smoke/xvfb_session.sh"

start_moravel
read -r wx wy < <(window_origin)
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((wx + 42)) $((wy + 43)) click 1    # Count
sleep 3
xdotool mousemove $((wx + 497)) $((wy + 21)) click 1   # Paint
sleep 2
xdotool mousemove 0 0
import -window root "$work/screen.png"
convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${wx}+${wy}" +repage -strip "$output"
close_moravel
echo "$output: ${WIDTH}x${HEIGHT}"
