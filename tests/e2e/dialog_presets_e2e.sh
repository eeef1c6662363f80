#!/bin/bash
# Presets as a user meets them, through zuvo-host under Xvfb with xdotool:
# the dialog opens after its splash; detection intensity 17 is typed and
# saved as the preset "Seventeen" through the save sheet, the settings window
# is opened and closed, and the run is cancelled. A second run loads the
# preset from the load menu and accepts: the recorded settings hold 17 and
# the image equals the run that follows with the kept settings.
# Usage: dialog_presets_e2e.sh ZUVO_HOST [SHOTS]
set -u
host=$1
shots=${2:-}
. "$(dirname "$0")/common.sh"
unset ZUVO_UPDATE_INFO

convert -size 320x240 xc:'#808080' \
    -fill '#202020' -draw "circle 40,40 42,42" -fill '#404040' -draw "circle 100,40 102,42" \
    -fill '#505050' -draw "circle 160,40 162,42" -fill '#606060' -draw "circle 220,40 222,42" \
    -fill '#686868' -draw "circle 280,40 282,42" -fill '#707070' -draw "circle 40,120 42,122" \
    -depth 8 -define png:color-type=2 "PNG24:$work/in.png" || exit 77

# Runs zuvo-host with the arguments under a new X server and plays the steps
# of the script file given first (bash, with the helpers below and the main
# window's id and frame in win, X, Y, W, H).
drive() {
    local steps=$1
    shift
    xvfb-run -a -s '-screen 0 1920x1080x24' bash -c '
        work=$1; steps=$2; shift 2
        "$@" >"$work/out.txt" 2>"$work/err.txt" &
        pid=$!
        splash=no
        for _ in $(seq 400); do  # a loaded machine starts the host slowly
            # The splash is the small window that comes before the main one.
            for w in $(xdotool search --onlyvisible --name "" 2>/dev/null); do
                eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)"
                [ "${WIDTH:-0}" -gt 100 ] && [ "${WIDTH:-0}" -lt 600 ] && splash=yes
            done
            win=$(xdotool search --onlyvisible --name "^Zuvo$" 2>/dev/null | while read -r w; do
                eval "$(xdotool getwindowgeometry --shell "$w")"; [ "$WIDTH" -ge 800 ] && echo "$w"; done | head -1)
            [ -n "$win" ] && break
            sleep 0.1
        done
        echo "$splash" >"$work/splash.txt"
        [ -n "$win" ] || { kill $pid; echo none >"$work/status.txt"; exit 0; }
        sleep 1
        eval "$(xdotool getwindowgeometry --shell "$win")"
        X0=$X Y0=$Y W=$WIDTH H=$HEIGHT
        # Clicks at an offset from the window'"'"'s bottom-right corner, where
        # the presets and the auxiliary buttons sit over OK and Cancel.
        corner() { xdotool mousemove $((X0 + W + $1)) $((Y0 + H + $2)) click 1; sleep 0.5; }
        waitfor() { timeout 10 xdotool search --sync --onlyvisible --name "$1" | head -1; }
        shot() { sleep 0.5; import -window root "$work/$1.png" 2>/dev/null; }
        source "$steps"
        wait $pid
        echo $? >"$work/status.txt"
    ' drive "$work" "$steps" "$@"
    status=$(cat "$work/status.txt" 2>/dev/null || echo none)
    [ "$(cat "$work/splash.txt" 2>/dev/null)" = yes ] || fail "no splash before the main window"
}

same_pixels() {
    local diff
    diff=$(compare -metric AE "$1" "$2" null: 2>&1) || true
    [ "$diff" = "0" ]
}

preset="$XDG_CONFIG_HOME/Torvane Imaging/Zuvo/Seventeen.zuv"

# First run: type 17, save it, look at the settings window, cancel.
cat >"$work/save.sh" <<'EOF'
xdotool key Tab ctrl+a; xdotool type --delay 50 17; xdotool key Return; sleep 0.3
corner -58 -79                       # Save Preset…
sheet=$(waitfor "^Save Preset$")
[ -n "$sheet" ] && { xdotool windowfocus "$sheet"; sleep 0.3; shot save-sheet
    xdotool type --delay 50 Seventeen; xdotool key Return; sleep 0.5; }
corner -266 -51                      # Settings…
[ -n "$(waitfor "^Settings$")" ] && { shot settings; xdotool key Escape; sleep 0.5; }
xdotool windowfocus "$win"; sleep 0.2
xdotool key Escape
EOF
drive "$work/save.sh" "$host" --dialog "$work/in.png" "$work/cancelled.png"
[ "$status" = 130 ] || fail "first run: exit $status, expected 130: $(cat "$work/err.txt")"
[ -f "$preset" ] || fail "no preset file was saved: $(ls -R "$XDG_CONFIG_HOME" 2>&1)"
grep -q "<integer>17</integer>" "$preset" || fail "the preset lacks intensity 17: $(cat "$preset")"
[ -e "$work/cancelled.png" ] && fail "the cancelled run wrote an output"

# Second run: the dialog opens with the defaults; the preset is loaded from
# the menu, then OK.
cat >"$work/load.sh" <<'EOF'
shot before-load
corner -261 -79                      # Load Preset
shot presets-menu
xdotool key Down Return; sleep 0.5
shot loaded
corner -53 -24                       # OK
EOF
drive "$work/load.sh" "$host" --record "$work/act.txt" "$work/in.png" "$work/out.png" \
    "$work/in.png" "$work/again.png"
[ "$status" = 0 ] || fail "second run: exit $status: $(cat "$work/err.txt")"
grep -q "Closing with code 1" "$work/out.txt" || fail "no OK in the log"
grep -qx "detI int 17" "$work/act.txt" || fail "the loaded intensity was not handed over: $(cat "$work/act.txt")"
same_pixels "$work/out.png" "$work/again.png" || fail "the dialog's output differs from the kept settings' run"
same_pixels "$work/in.png" "$work/out.png" && fail "the image came out unchanged"

if [ -n "$shots" ]; then
    mkdir -p "$shots"
    cp "$work"/{save-sheet,settings,before-load,presets-menu,loaded}.png "$shots"/ 2>/dev/null
fi
echo "PASS presets"
