#!/bin/bash
# The preview views driven with the mouse through zuvo-host under Xvfb: the
# view-mode segments and the zoom buttons switch the mode and the zoom, a
# drag in the navigator scrolls the preview, Return accepts, and the image
# written is the one the kept settings give. Screenshots of every mode, of
# the zoomed preview and of the navigator go to $ZUVO_E2E_SHOTS when set.
set -u
host=$1
. "$(dirname "$0")/common.sh"

# Spots dark and bright on a vertical ramp, a little wider than the pane at
# 100 % (8 bits, RGB).
convert -size 900x600 gradient:'#a0a0a0'-'#606060' \
    -fill '#202020' -draw "circle 100,100 103,103" -fill '#303030' -draw "circle 400,300 404,304" \
    -fill '#e0e0e0' -draw "circle 700,200 703,203" -fill '#101010' -draw "rectangle 600,450 606,452" \
    -depth 8 -define png:color-type=2 "PNG24:$work/in.png" || exit 77

x_session 1920x1080x24 bash -c '
    "$@" >"$work/out.txt" 2>"$work/err.txt" &
    pid=$!
    wait_window "^Navigator$"
    read -r nx ny nw nh <<<"$X $Y $WIDTH $HEIGHT"
    wait_window "^Zuvo$" 800
    wait_active
    wait_log "$work/out.txt" "Elapsed time "
    still_shot markdefects
    # The segments and buttons as the screenshot shows them; the image is
    # the largest block unlike the window'"'"'s background.
    dialog_places "$work/markdefects.png"
    echo "pane ${iw}x${ih}+$ix+$iy" >"$work/geometry.txt"
    # Clicks a place and takes a screenshot once the screen shows the change.
    click() { xdotool mousemove $1 $2 click 1; changed_shot "$3" "$4"; }
    click ${view_x[0]} $view_y markdefects original
    click ${view_x[2]} $view_y original optimized
    click ${view_x[3]} $view_y optimized split
    click ${view_x[2]} $view_y split optimized-again
    click ${zoom_x[2]} $zoom_y optimized-again zoomed
    # The box of the navigator from its middle to the bottom-left corner.
    xdotool mousemove $((nx + nw / 2)) $((ny + nh / 2)) mousedown 1
    for step in 1 2 3 4 5 6; do
        # Paced, so that the drag reaches the navigator as several moves.
        xdotool mousemove $((nx + nw / 2 - step * nw / 6)) $((ny + nh / 2 + step * nh / 6))
        sleep 0.1
    done
    xdotool mouseup 1
    changed_shot zoomed navigated
    xdotool key Return
    wait_exit $pid
    echo $status >"$work/status.txt"
' drive "$host" --record "$work/act.txt" "$work/in.png" "$work/out.png" \
    "$work/in.png" "$work/again.png"
status=$(cat "$work/status.txt" 2>/dev/null || echo none)

if [ -n "${ZUVO_E2E_SHOTS:-}" ]; then
    for s in markdefects original optimized split zoomed navigated; do
        cp "$work/$s.png" "$ZUVO_E2E_SHOTS/views-$s.png" 2>/dev/null
    done
fi

same_pixels() {
    local diff
    diff=$(compare -metric AE "$1" "$2" null: 2>&1) || true
    [ "$diff" = "0" ]
}
# The preview pane's part of a screenshot.
pane() { convert "$work/$1.png" -crop "$2" +repage "$work/$1-pane.png"; }

[ "$status" = 0 ] || fail "exit $status: $(cat "$work/err.txt")"
grep -q "Closing with code 1" "$work/out.txt" || fail "no OK in the log: $(cat "$work/out.txt")"
read -r _ area <"$work/geometry.txt"
for s in markdefects original optimized split zoomed navigated; do pane $s "$area"; done
# Each click changed what the pane shows.
same_pixels "$work/markdefects-pane.png" "$work/original-pane.png" && fail "Original showed no other view"
same_pixels "$work/original-pane.png" "$work/optimized-pane.png" && fail "Optimized showed no other view"
same_pixels "$work/optimized-pane.png" "$work/split-pane.png" && fail "Split View showed no other view"
same_pixels "$work/optimized-pane.png" "$work/zoomed-pane.png" && fail "zoom in changed nothing"
same_pixels "$work/zoomed-pane.png" "$work/navigated-pane.png" && fail "the navigator drag scrolled nothing"
# The mode and zoom shown at OK are kept; the image is the final run's.
grep -qx "winT int 2" "$work/act.txt" || fail "view mode not kept: $(cat "$work/act.txt")"
grep -q "^zooM .* 2$" "$work/act.txt" || fail "zoom not kept: $(cat "$work/act.txt")"
same_pixels "$work/out.png" "$work/again.png" || fail "the dialog's run differs from the kept settings' run"
same_pixels "$work/in.png" "$work/out.png" && fail "the image came out unchanged"
echo "PASS views"
