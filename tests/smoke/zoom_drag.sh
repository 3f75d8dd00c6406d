#!/usr/bin/env bash
# A person drags a rectangle over the picture: the view fields change on
# screen (the "View" panel looks different) and a new picture is drawn.
MORAVEL=$1 X11_CLOSE=$2
source "$(dirname "$0")/xvfb_session.sh"

start_moravel
read -r wx wy < <(window_origin)
panel="79x180+$((wx + 464))+$((wy + 145))"  # the "View" panel
picture="380x380+$((wx + 84))+$((wy + 0))"

shot "$panel" "$work/view_before.png"
shot "$picture" "$work/picture_blank.png"
# Count first, so the picture holds something to zoom into; it appears
# when the Count has ended.
xdotool mousemove $((wx + 9 + 33)) $((wy + 33 + 10)) click 1
until_true changed_from "$picture" "$work/picture_blank.png" 1000 || { echo "the Count drew nothing"; exit 1; }
shot "$picture" "$work/picture_before.png"

xdotool mousemove $((wx + 84 + 100)) $((wy + 100)) mousedown 1
for step in 1 2 3 4 5; do
  xdotool mousemove $((wx + 84 + 100 + step * 30)) $((wy + 100 + step * 20)); sleep 0.05
done
xdotool mouseup 1
# The zoomed view's fields, and its picture once its Count has ended.
until_true changed_from "$panel" "$work/view_before.png" 50 || true
until_true changed_from "$picture" "$work/picture_before.png" 1000 || true

shot "$panel" "$work/view_after.png"
shot "$picture" "$work/picture_after.png"
changed_view=$(compare -metric AE "$work/view_before.png" "$work/view_after.png" null: 2>&1 || true)
changed_picture=$(compare -metric AE "$work/picture_before.png" "$work/picture_after.png" null: 2>&1 || true)
echo "view panel pixels changed: $changed_view, picture pixels changed: $changed_picture"
close_moravel
[[ ${changed_view%% *} -gt 50 && ${changed_picture%% *} -gt 1000 ]]
