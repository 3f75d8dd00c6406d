#!/usr/bin/env bash
# A person starts a long Count and closes the window while it runs: the run
# goes on to its end and the program then ends with status 0.
MORAVEL=$1 X11_CLOSE=$2
source "$(dirname "$0")/xvfb_session.sh"

start_moravel
read -r wx wy < <(window_origin)
xdotool mousemove $((wx + 41)) $((wy + 154)) click --repeat 3 1   # select the iterations
xdotool type --delay 20 "500000"
xdotool mousemove $((wx + 42)) $((wy + 43)) click 1                # Count
sleep 0.5
status=0
CLOSE_WAIT=150  # the run goes on to its end first; sanitizer builds are slow
close_moravel || status=$?
echo "exit status $status"
[[ $status -eq 0 ]]
