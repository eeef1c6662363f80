#!/bin/bash
# One run of the dialog through zuvo-host under Xvfb, driven by key presses.
#   accept-defaults  Return accepts; the image equals the run that follows in
#                    the same host process with the kept settings and planes,
#                    and the recorded action holds the dialog's settings
#   escape-cancels   Escape cancels: exit code and message say so, no output
#   typed-intensity  25 is typed into the detection field, which keeps 20,
#                    then Return accepts; as accept-defaults, with intensity 20
#   replay           Return accepts on the dusty sample; the recorded action
#                    played in a new host process, which has no intensity
#                    plane, writes the same image
set -u
case_name=$1
host=$2
. "$(dirname "$0")/common.sh"

# Dark spots of falling contrast on grey: the detection intensity decides how
# many of them are found (8 bits, RGB).
convert -size 320x240 xc:'#808080' \
    -fill '#202020' -draw "circle 40,40 42,42" -fill '#404040' -draw "circle 100,40 102,42" \
    -fill '#505050' -draw "circle 160,40 162,42" -fill '#606060' -draw "circle 220,40 222,42" \
    -fill '#686868' -draw "circle 280,40 282,42" -fill '#707070' -draw "circle 40,120 42,122" \
    -fill '#747474' -draw "circle 100,120 102,122" \
    -depth 8 -define png:color-type=2 "PNG24:$work/in.png" || exit 77

# Runs zuvo-host with the arguments under a new X server, sends the keys once
# the main window is up and shows its first preview, takes a screenshot, and
# records exit code and output. "shot" waits for the preview the keys before
# it started (unless they ended the dialog).
drive() {
    local keys=$1
    shift
    x_session 1920x1080x24 bash -c '
        keys=$1; shift
        "$@" >"$work/out.txt" 2>"$work/err.txt" &
        pid=$!
        wait_window "^Zuvo$" 800
        wait_active
        wait_log "$work/out.txt" "Elapsed time "
        still_shot first
        previews=$(log_count "$work/out.txt" "Elapsed time ")
        for k in $keys; do
            case $k in
                type:*) xdotool type --delay 50 "${k#type:}" ;;
                shot)
                    wait_until "preview after the keys" eval \
                        "! kill -0 $pid || log_count_at_least $work/out.txt \"Elapsed time \" $((previews + 1))"
                    still_shot after ;;
                *) xdotool key "$k" ;;
            esac
        done
        wait_exit $pid
        echo $status >"$work/status.txt"
    ' drive "$keys" "$@"
    status=$(cat "$work/status.txt" 2>/dev/null || echo none)
}

same_pixels() {
    local diff
    diff=$(compare -metric AE "$1" "$2" null: 2>&1) || true
    [ "$diff" = "0" ]
}

action_has() {
    grep -qx "$1" "$work/act.txt" || fail "recorded action lacks '$1': $(cat "$work/act.txt")"
}

case $case_name in
accept-defaults | typed-intensity)
    if [ "$case_name" = accept-defaults ]; then
        keys="Return"
        intensity=8
    else
        keys="Tab ctrl+a type:25 Return shot Return"
        intensity=20
    fi
    # No settings and a first run: the dialog opens for the first pair; the
    # second pair filters without it, with what the dialog handed over.
    drive "$keys" "$host" --record "$work/act.txt" "$work/in.png" "$work/out.png" \
        "$work/in.png" "$work/again.png"
    [ "$status" = 0 ] || fail "exit $status: $(cat "$work/err.txt")"
    grep -q "Closing with code 1" "$work/out.txt" || fail "no OK in the log: $(cat "$work/out.txt")"
    same_pixels "$work/out.png" "$work/again.png" || fail "the dialog's run differs from the kept settings' run"
    same_pixels "$work/in.png" "$work/out.png" && fail "the image came out unchanged"
    action_has "detI int $intensity"
    action_has "tilE int 8"
    action_has "darK bool 1"
    action_has "briT bool 0"
    if [ "$case_name" = typed-intensity ]; then
        # The same dialog accepted at once gives another image.
        mv "$work/out.png" "$work/typed.png"
        rm -rf "$work/config" "$work/act.txt"
        drive "Return" "$host" --dialog "$work/in.png" "$work/out.png"
        [ "$status" = 0 ] || fail "exit $status of the default run"
        same_pixels "$work/typed.png" "$work/out.png" && fail "intensity 20 changed nothing"
    fi
    ;;
replay)
    convert "$(dirname "$0")/../../samples/dusty.png" "PNG24:$work/in.png" || exit 77
    drive "Return" "$host" --dialog --record "$work/act.txt" "$work/in.png" "$work/out.png"
    [ "$status" = 0 ] || fail "exit $status: $(cat "$work/err.txt")"
    "$host" --play "$work/act.txt" "$work/in.png" "$work/again.png" >/dev/null 2>"$work/err.txt" ||
        fail "replay failed: $(cat "$work/err.txt")"
    diff=$(compare -metric AE "$work/out.png" "$work/again.png" null: 2>&1) || true
    [ "$diff" = "0" ] || fail "the replay differs from the dialog's image in $diff pixels"
    same_pixels "$work/in.png" "$work/out.png" && fail "the image came out unchanged"
    ;;
escape-cancels)
    drive "Escape" "$host" --dialog "$work/in.png" "$work/out.png"
    [ "$status" = 130 ] || fail "exit $status, expected 130: $(cat "$work/err.txt")"
    grep -q "cancelled" "$work/err.txt" || fail "no cancel message: $(cat "$work/err.txt")"
    grep -q "Closing with code 0" "$work/out.txt" || fail "no Cancel in the log"
    [ -e "$work/out.png" ] && fail "an output was written"
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
if [ -n "${ZUVO_E2E_SHOTS:-}" ]; then
    cp "$work/first.png" "$ZUVO_E2E_SHOTS/$case_name-first.png" 2>/dev/null
    cp "$work/after.png" "$ZUVO_E2E_SHOTS/$case_name-after.png" 2>/dev/null
fi
echo "PASS $case_name"
