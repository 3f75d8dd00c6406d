#!/usr/bin/env bash
# The real program starts, shows its window "Moravel" and ends with status 0
# when the window is closed.
MORAVEL=$1 X11_CLOSE=$2
source "$(dirname "$0")/xvfb_session.sh"

start_moravel
status=0
close_moravel || status=$?
if [[ $status -ne 0 ]]; then
  echo "exit status $status"; cat "$work/app.log"; exit 1
fi
echo "started, closed, exit status 0"
