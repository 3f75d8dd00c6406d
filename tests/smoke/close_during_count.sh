#!/usr/bin/env bash
# A person starts a long Count and closes the window while it runs: the run
# goes on to its end and the program then ends with status 0.
#
# "Julia" with c = 2 / (3 sqrt 3), the parabolic point of z -> z^3 + c on the
# real axis: the points of the filled set creep towards the fixed point
# 1 / sqrt 3 and repeat no state for some 10^8 steps, so they stay inside for
# all 20000 of them (the kernels' search for repeated states cannot cut them
# short, as it would for c = 0, where they fall to 0): the run takes seconds
# even on a fast machine, and under the sanitizers well under the wait below. The
# progress window, the program's second window, shows that the run is going
# when the close arrives; the close takes both windows off the screen, and
# the program still runs a second later (ending takes a few milliseconds).
MORAVEL=$1 X11_CLOSE=$2
source "$(dirname "$0")/xvfb_session.sh"

export MORAVEL_THREADS=2  # the same length of run on every machine
start_moravel
read -r wx wy < <(window_origin)

set_field() {  # x y text: replaces a field's text
  xdotool mousemove $((wx + $1)) $((wy + $2)) click --repeat 3 1
  xdotool key ctrl+a BackSpace
  xdotool type --delay 20 "$3"
}
set_field 42 84 "0.3849001794597505"  # Re c
set_field 42 119 "0"      # Im c
set_field 41 154 "20000"  # Iterations

visible_windows() { xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | wc -l; }
[[ $(visible_windows) -eq 1 ]] || { echo "expected the main window alone before the Count"; exit 1; }

xdotool mousemove $((wx + 42)) $((wy + 43)) click 1  # Count
two_windows() { [[ $(visible_windows) -ge 2 ]]; }
until_true two_windows || { echo "no progress window: the Count did not start"; exit 1; }

status=0
CLOSE_WAIT=150  # the run goes on to its end first; sanitizer builds are slow
"$X11_CLOSE" "$window"
sleep 1
kill -0 "$app_pid" 2>/dev/null || { echo "the program ended at once: the run was cut short"; exit 1; }
timeout "$CLOSE_WAIT" tail --pid="$app_pid" -f /dev/null || { echo "the program did not end"; exit 1; }
wait "$app_pid" || status=$?
app_pid=""
echo "exit status $status"
[[ $status -eq 0 ]]
