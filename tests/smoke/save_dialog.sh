#!/usr/bin/env bash
# A person counts a picture, presses Save, types a name without an extension
# in the real dialog and presses Enter: a bitmap file appears under that name
# with ".bmp" added.
MORAVEL=$1 X11_CLOSE=$2
source "$(dirname "$0")/xvfb_session.sh"

start_moravel
read -r wx wy < <(window_origin)
picture="380x380+$((wx + 84))+$((wy + 0))"
shot "$picture" "$work/picture_before.png"
xdotool mousemove $((wx + 42)) $((wy + 43)) click 1   # Count
# The picture appears when the Count has ended.
until_true changed_from "$picture" "$work/picture_before.png" 1000 || { echo "the Count drew nothing"; exit 1; }
xdotool mousemove $((wx + 42)) $((wy + 181)) click 1  # Save
dialog=$(timeout 60 xdotool search --sync --onlyvisible --name '^Save As$' | head -n 1)
[[ -n "$dialog" ]] || { echo "the save dialog did not appear"; exit 1; }
until_true has_focus "$dialog" || { echo "the save dialog did not take the keyboard"; exit 1; }
xdotool type --delay 20 "$work/typed"
xdotool key Return
until_true test -s "$work/typed.bmp" || { echo "no file was written"; ls -la "$work"; exit 1; }
[[ $(head -c 2 "$work/typed.bmp") == BM ]] || { echo "not a bitmap"; exit 1; }
size=$(stat -c %s "$work/typed.bmp")
echo "wrote typed.bmp, $size bytes"
close_moravel
[[ $size -eq $((54 + 380 * 3 * 380)) ]]
