#!/bin/bash
# Return in the dialog's zoom field under Xvfb and a window manager: the
# field takes the typed zoom and the dialog stays open; Return once no field
# has the focus is OK.
#   stays  150 typed into the zoom field, Return, then Escape: the dialog was
#          still open, so it ends cancelled and writes nothing
#   ok     150 typed into the zoom field, Return, then Return again: OK, and
#          the file is written
# The zoom field is found from the window's geometry: it sits in the row of
# zoom controls along the window's bottom edge, 122 pixels from the left.
set -u
case=$1
host=$2
. "$(dirname "$0")/common.sh"

convert -size 320x240 xc:'#808080' -fill '#202020' -draw "circle 100,100 102,102" \
    -depth 8 -define png:color-type=2 "PNG24:$work/in.png" || exit 77

case $case in
stays) last=Escape ;;
ok) last=Return ;;
*) fail "no case $case" ;;
esac

x_session 1920x1200x24 bash -c '
    work=$1 host=$2 last=$3
    # Polls for a visible window of that name, for up to 30 s.
    wait_window() {
        for _ in $(seq 300); do
            xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 | grep . && return 0
            sleep 0.1
        done
        return 1
    }
    "$host" --dialog "$work/in.png" "$work/out.png" >"$work/log.txt" 2>"$work/err.txt" &
    pid=$!
    win=$(wait_window "^Zuvo$") || { echo "no dialog" >"$work/status"; kill $pid; exit; }
    # The navigator comes up beside the dialog once it is shown.
    wait_window "^Navigator$" >/dev/null
    # The keys go where the window manager puts the focus.
    WINDOW=$win
    wait_active
    eval "$(xdotool getwindowgeometry --shell "$win")"
    # Relative to the window itself, so that a frame round it moves nothing.
    xdotool mousemove --window "$win" 122 $((HEIGHT - 24)) click 1
    xdotool key ctrl+a type 150
    xdotool key Return
    import -window root "$work/typed.png" 2>/dev/null
    xdotool key "$last"
    wait $pid
    echo $? >"$work/status"
' drive "$work" "$host" "$last"

status=$(cat "$work/status" 2>/dev/null || echo none)
log=$(cat "$work/log.txt" 2>/dev/null)
case $case in
stays)
    grep -q "Closing with code 1" <<<"$log" && fail "Return in the zoom field pressed OK"
    grep -q "Closing with code 0" <<<"$log" || fail "the dialog did not end cancelled (exit $status)"
    [ ! -e "$work/out.png" ] || fail "a cancelled dialog wrote the file"
    ;;
ok)
    [ "$status" = 0 ] || fail "exit $status: $(cat "$work/err.txt")"
    grep -q "Closing with code 1" <<<"$log" || fail "Return outside the fields did not press OK"
    [ -s "$work/out.png" ] || fail "OK wrote no file"
    ;;
esac
echo "PASS $case"
