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
# of the script file given first (bash, with the helpers of common.sh, the
# places dialog_places finds on the first screenshot, and the main window's
# id in win).
drive() {
    local steps=$1
    shift
    x_session 1920x1080x24 bash -c '
        steps=$1; shift
        "$@" >"$work/out.txt" 2>"$work/err.txt" &
        pid=$!
        # The splash is the small window that comes before the main one.
        splash=no
        main_window_up() {
            for w in $(xdotool search --onlyvisible --name "" 2>/dev/null); do
                window_geometry "$w" && [ "$WIDTH" -gt 100 ] && [ "$WIDTH" -lt 600 ] && splash=yes
            done
            largest_window "^Zuvo$" 800
        }
        wait_until "main window after the splash" main_window_up
        echo "$splash" >"$work/splash.txt"
        wait_window "^Zuvo$" 800
        win=$WINDOW
        wait_active
        wait_log "$work/out.txt" "Elapsed time "
        still_shot first
        dialog_places "$work/first.png" "#808080"
        click() { xdotool mousemove $1 $2 click 1; }
        # Waits until the window named $1 is up and has the focus.
        focused() { wait_window "$1"; wait_active; }
        # Waits until no window is named $1 and the main window has the focus.
        back_to_main() {
            wait_until "end of window $1" eval "! largest_window \"$1\""
            WINDOW=$win
            wait_active
        }
        source "$steps"
        wait_exit $pid
        echo $status >"$work/status.txt"
    ' drive "$steps" "$@"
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
previews=$(log_count "$work/out.txt" "Elapsed time ")
xdotool key Tab ctrl+a; xdotool type --delay 50 17; xdotool key Return
wait_log "$work/out.txt" "Elapsed time " $((previews + 1))
click ${preset_x[2]} $preset_y                 # Save Preset…
focused "^Save Preset$"
still_shot save-sheet
xdotool type --delay 50 Seventeen; xdotool key Return
back_to_main "^Save Preset$"
click ${aux_x[0]} $aux_y                       # Settings…
focused "^Settings$"
still_shot settings
xdotool key Escape
back_to_main "^Settings$"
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
still_shot before-load
click ${preset_x[0]} $preset_y                 # Load Preset
changed_shot before-load presets-menu
previews=$(log_count "$work/out.txt" "Elapsed time ")
xdotool key Down Return
wait_log "$work/out.txt" "Elapsed time " $((previews + 1))
still_shot loaded
click ${end_x[1]} $end_y                       # OK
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
