#!/usr/bin/env bash
# The installed program opens its window, which names the desktop entry's
# window class, and ends with status 0 when the window is closed.
#   installed_window.sh MORAVEL X11_CLOSE WINDOW_CLASS
MORAVEL=$1 X11_CLOSE=$2 expected_class=$3
source "$(dirname "$0")/../smoke/xvfb_session.sh"

start_moravel
class=$(xprop -id "$window" WM_CLASS | sed -nE 's/^WM_CLASS\(STRING\) = "[^"]*", "([^"]*)"$/\1/p')
status=0
close_moravel || status=$?
if [[ $class != "$expected_class" ]]; then
  echo "the window's class is '$class', the desktop entry expects '$expected_class'"; exit 1
fi
if [[ $status -ne 0 ]]; then
  echo "exit status $status"; cat "$work/app.log"; exit 1
fi
echo "window of class $class opened, closed, exit status 0"
