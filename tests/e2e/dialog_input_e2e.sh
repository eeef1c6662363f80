#!/bin/bash
# Drawing in the dialog with the mouse under Xvfb, then OK (or Escape):
#   pen      a pen mask drawn by clicks and closed by a double click, with a
#            higher detection intensity of its own
#   polygon  a polygon mask drawn as one drag, likewise
#   brush    no masks: one brush stroke over a faint spot
#   escape   Escape while a pen outline is under way
# The image, the mask buttons and the detection field are found on a
# screenshot of the window (dialog_places).
set -u
case=$1
host=$2
. "$(dirname "$0")/common.sh"

base='#808080'
# Strong spots (any run finds them) and faint ones (only a higher intensity
# or the brush finds them), inside and outside the outline's rows 20...70,
# columns 20...130.
convert -size 320x240 xc:"$base" \
    -fill '#202020' -draw "circle 40,40 42,42" -fill '#7a7a7a' -draw "circle 100,40 102,42" \
    -fill '#202020' -draw "circle 220,40 222,42" -fill '#202020' -draw "circle 40,160 42,162" \
    -fill '#7a7a7a' -draw "circle 160,200 162,202" \
    -depth 8 -define png:color-type=2 "PNG24:$work/in.png" || exit 77

keep_shots() {
    [ -n "${ZUVO_E2E_SHOTS:-}" ] || return 0
    for s in start drawing escaped end; do
        [ -f "$work/$s.png" ] && cp "$work/$s.png" "$ZUVO_E2E_SHOTS/input-$case-$s.png"
    done
}
fail() { echo "FAIL $case: $*"; keep_shots; exit 1; }

# Runs the dialog on in.png into $1, doing $2 (a shell snippet with $ix $iy
# the image's top-left on screen and the places dialog_places finds) before
# the last key.
run_dialog() {
    x_session 1920x1080x24 bash -c '
        out=$1 actions=$2 base=$3 host=$4
        "$host" --dialog "$work/in.png" "$work/$out.png" >"$work/$out.txt" 2>"$work/$out.err" &
        pid=$!
        wait_window "^Zuvo$" 800
        wait_active
        wait_log "$work/$out.txt" "Elapsed time "
        still_shot start
        dialog_places "$work/start.png" "$base"
        echo "$ix $iy" >"$work/image-at.txt"
        # A new mask with intensity 20 from mask button $1 (0 Pen, 1 Polygon).
        new_mask() {
            xdotool mousemove ${mask_x[$1]} $mask_y click 1
            xdotool mousemove $field_x $field_y click --repeat 3 1
            xdotool key ctrl+a type 20; xdotool key Tab
        }
        # Pointer moves paced, so that a drag reaches the dialog as many moves.
        at() { xdotool mousemove $((ix + $1)) $((iy + $2)); sleep 0.1; }
        eval "$actions"
        still_shot end
        kill -0 $pid 2>/dev/null && echo open >"$work/$out.open"
        xdotool key Return
        wait_exit $pid
        echo $status >"$work/$out.status"
    ' drive "$1" "$2" "$base" "$host"
    local status
    status=$(cat "$work/$1.status" 2>/dev/null || echo none)
    [ "$status" = 0 ] || fail "exit $status: $(cat "$work/$1.err" 2>/dev/null)"
    grep -q "Closing with code 1" "$work/$1.txt" || fail "no OK in the log"
}

same_pixels() {
    local diff
    diff=$(compare -metric AE "$1" "$2" null: 2>&1) || true
    [ "$diff" = "0" ]
}
red_at() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)]" info:; }
# The output differs from $2 only inside the box $3 (WxH+X+Y).
only_inside() {
    convert "$2" \( "$1" -crop "$3" \) -geometry "+${3#*+}" -composite "$work/inside.png"
    same_pixels "$work/inside.png" "$1"
}

case $case in
pen)
    run_dialog out '
        new_mask 0
        at 20 20; xdotool click 1; at 130 20; xdotool click 1; at 130 70; xdotool click 1
        at 60 70; still_shot drawing
        at 20 70; xdotool click --repeat 2 --delay 80 1'
    only_inside "$work/out.png" "$work/in.png" 126x66+12+12 || fail "changes outside the outline's bounds"
    same_pixels "$work/in.png" "$work/out.png" && fail "the mask changed nothing"
    [ "$(red_at "$work/out.png" 100 40)" -gt 125 ] || fail "the faint spot inside stayed"
    [ "$(red_at "$work/out.png" 220 40)" -lt 60 ] || fail "the spot outside was removed"
    ;;
polygon)
    run_dialog out '
        new_mask 1
        at 20 20; xdotool mousedown 1
        for x in $(seq 25 5 130); do at $x 20; done
        for y in $(seq 25 5 70); do at 130 $y; done
        still_shot drawing
        for x in $(seq 125 -5 20); do at $x 70; done
        xdotool mouseup 1'
    # The drag is fitted with curves, which may bulge past the drawn sides.
    only_inside "$work/out.png" "$work/in.png" 200x160+0+0 || fail "changes far from the outline"
    [ "$(red_at "$work/out.png" 100 40)" -gt 125 ] || fail "the faint spot inside stayed"
    [ "$(red_at "$work/out.png" 220 40)" -lt 60 ] || fail "the spot outside was removed"
    ;;
brush)
    run_dialog plain ''
    run_dialog out '
        at 130 200; xdotool mousedown 1
        for x in $(seq 135 5 190); do at $x 200; done
        still_shot drawing
        xdotool mouseup 1'
    # The stroke's rows 200 +- the brush radius, grown by the tile size.
    only_inside "$work/out.png" "$work/plain.png" 120x70+100+165 ||
        fail "changes beyond the automatic ones outside the stroke"
    [ "$(red_at "$work/plain.png" 160 200)" -lt 126 ] || fail "the faint spot went without the brush"
    [ "$(red_at "$work/out.png" 160 200)" -gt 125 ] || fail "the brushed faint spot stayed"
    ;;
escape)
    run_dialog out '
        new_mask 0
        at 20 20; xdotool click 1; at 130 20; xdotool click 1; at 130 70
        still_shot drawn; xdotool key Escape; changed_shot drawn escaped'
    [ -f "$work/out.open" ] || fail "Escape while drawing ended the dialog"
    # The outline is gone: its top side's row shows the plain image again.
    read -r ix iy <"$work/image-at.txt"
    convert "$work/escaped.png" -crop 100x1+$((ix + 25))+$((iy + 20)) +repage "$work/row.png"
    convert -size 100x1 xc:"$base" "$work/plain-row.png"
    same_pixels "$work/row.png" "$work/plain-row.png" || fail "the outline stayed on the image"
    ;;
*) fail "unknown case" ;;
esac
keep_shots
echo "PASS $case"
