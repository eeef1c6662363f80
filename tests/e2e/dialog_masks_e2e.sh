#!/bin/bash
# A mask through zuvo-host under Xvfb, in one host process: the first pair
# opens the dialog, where a pen mask is drawn with the mouse (a rectangle by
# four clicks) and given a detection intensity of its own; Return accepts.
# The second pair runs without the dialog on what the first handed over.
# Both outputs must equal each other and differ from the input only inside
# the mask's bounds, while spots outside it stay.
set -u
host=$1
. "$(dirname "$0")/common.sh"

base='#808080'
# Strong and faint dark spots on grey, inside and outside the mask.
convert -size 320x240 xc:"$base" \
    -fill '#202020' -draw "circle 40,40 42,42" -fill '#707070' -draw "circle 100,40 102,42" \
    -fill '#202020' -draw "circle 220,40 222,42" -fill '#202020' -draw "circle 40,160 42,162" \
    -depth 8 -define png:color-type=2 "PNG24:$work/in.png" || exit 77

# The mask: the rows 20...70 and columns 20...130 from the top-left, with
# detection intensity 20, drawn at the places dialog_places finds.
x_session 1920x1080x24 bash -c '
    base=$1; shift
    "$@" >"$work/out.txt" 2>"$work/err.txt" &
    pid=$!
    wait_window "^Zuvo$" 800
    wait_active
    wait_log "$work/out.txt" "Elapsed time "
    still_shot start
    dialog_places "$work/start.png" "$base"
    at() { xdotool mousemove $((ix + $1)) $((iy + $2)); }
    xdotool mousemove ${mask_x[0]} $mask_y click 1           # Pen
    xdotool mousemove $field_x $field_y click --repeat 3 1
    xdotool key ctrl+a type 20; xdotool key Tab
    at 20 20; xdotool click 1; at 130 20; xdotool click 1; at 130 70; xdotool click 1
    at 20 70; xdotool click --repeat 2 --delay 80 1
    still_shot dialog
    xdotool key Return
    wait_exit $pid
    echo $status >"$work/status.txt"
' drive "$base" "$host" "$work/in.png" "$work/out.png" "$work/in.png" "$work/again.png"
status=$(cat "$work/status.txt" 2>/dev/null || echo none)
[ "$status" = 0 ] || fail "exit $status: $(cat "$work/err.txt")"
grep -q "Closing with code 1" "$work/out.txt" || fail "no OK in the log: $(cat "$work/out.txt")"

same_pixels() {
    local diff
    diff=$(compare -metric AE "$1" "$2" null: 2>&1) || true
    [ "$diff" = "0" ]
}
# The mask's bounds: the outline grown by the tile size (8), rows from the top.
bounds=126x66+12+12
for out in out again; do
    convert "$work/in.png" \( "$work/$out.png" -crop $bounds \) -geometry +12+12 -composite \
        "$work/inside-$out.png"
    same_pixels "$work/inside-$out.png" "$work/$out.png" ||
        fail "$out.png changed pixels outside the mask"
    same_pixels "$work/in.png" "$work/$out.png" && fail "$out.png: the mask changed nothing"
done
same_pixels "$work/out.png" "$work/again.png" || fail "the run without the dialog differs"
# The faint spot inside was found with the mask's intensity.
[ "$(convert "$work/out.png" -format '%[fx:int(255*p{100,40}.r)]' info:)" -gt 112 ] ||
    fail "the faint spot inside the mask stayed"
if [ -n "${ZUVO_E2E_SHOTS:-}" ]; then cp "$work/dialog.png" "$ZUVO_E2E_SHOTS/masks-dialog.png"; fi
echo "PASS masks"
