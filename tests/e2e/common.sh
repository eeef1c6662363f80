# Sourced by the dialog's end-to-end scripts: a scratch folder that goes at
# exit, holding the dialog's settings, log and data folders, so a run never
# reads or writes the user's; a display only from the X server the script
# starts (x_session); waits for what a step needs (a window, a log line, a
# still screen) that fail at once with a message; and the dialog's places
# found on a screenshot (dialog_places). fail may be redefined by a script
# that keeps more on failure.
work=$(mktemp -d)
# ZUVO_E2E_KEEP keeps the folder for a look after a failure. The X server
# and window manager of a session that a failure cut short go too (a server
# left behind would hold the test's output open).
e2e_servers=()
e2e_cleanup() {
    [ ${#e2e_servers[@]} -eq 0 ] || kill "${e2e_servers[@]}" 2>/dev/null
    [ -n "${ZUVO_E2E_KEEP:-}" ] || rm -rf "$work"
}
trap e2e_cleanup EXIT
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

fail() { echo "FAIL: $*"; exit 1; }

# The waits below give up after these many seconds: long enough for a loaded
# machine, short enough that a window that never comes fails the test well
# before its timeout.
e2e_wait_seconds=${ZUVO_E2E_WAIT:-30}

# poll SECONDS COMMAND...: runs COMMAND until it succeeds, for at most
# SECONDS; fails when it has not.
poll() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.1
    done
}

# wait_until WHAT COMMAND...: polls COMMAND for the wait; fails the test
# naming WHAT when it has not succeeded.
wait_until() {
    local what=$1
    shift
    poll "$e2e_wait_seconds" "$@" || fail "no $what after ${e2e_wait_seconds} s"
}

# wait_log FILE TEXT [COUNT]: waits until TEXT stands on COUNT (default 1)
# lines of FILE, such as the host's "Elapsed time " after each preview run;
# log_count FILE TEXT: how many lines hold it now.
log_count() { grep -c -- "$2" "$1" 2>/dev/null || true; }
log_count_at_least() { [ "$(log_count "$1" "$2")" -ge "$3" ]; }
wait_log() { wait_until "'$2' (x${3:-1}) in $(basename "$1")" log_count_at_least "$1" "$2" "${3:-1}"; }

# window_geometry ID: sets X Y (the window's inside, in screen pixels),
# WIDTH and HEIGHT. Read from xwininfo: under a window manager that frames
# its windows, xdotool's position counts the frame's title bar twice.
window_geometry() {
    local info
    info=$(xwininfo -id "$1" 2>/dev/null) || return 1
    X=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
    Y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
    WIDTH=$(awk '/^ *Width:/ {print $NF}' <<<"$info")
    HEIGHT=$(awk '/^ *Height:/ {print $NF}' <<<"$info")
    [ -n "$X" ] && [ -n "$WIDTH" ]
}

# wait_window NAME [MIN_WIDTH]: waits until a visible window named NAME (a
# regular expression), at least MIN_WIDTH wide, is up; sets WINDOW to the
# largest such and X Y WIDTH HEIGHT to its geometry.
largest_window() {
    local id best="" area=0
    for id in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
        window_geometry "$id" || continue
        [ "$WIDTH" -ge "${2:-1}" ] || continue
        if [ $((WIDTH * HEIGHT)) -gt $area ]; then area=$((WIDTH * HEIGHT)) best=$id; fi
    done
    [ -n "$best" ] || return 1
    WINDOW=$best
    window_geometry "$best"
}
wait_window() {
    wait_until "window named '$1'" largest_window "$1" "${2:-1}"
    largest_window "$1" "${2:-1}"
}

# wait_active: waits until the window manager has given WINDOW the focus,
# so that keys sent go to it.
is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
wait_active() { wait_until "focus on window $WINDOW" is_active "$WINDOW"; }

# wait_exit PID: waits until the process has ended and sets status to its
# exit code; fails when it keeps running.
wait_exit() {
    wait_until "end of process $1" eval "! kill -0 $1"
    wait "$1"
    status=$?
}

# colour_box SHOT WxH+X+Y COLOUR: prints "X Y W H", on the screen, of the
# largest connected block of COLOUR (or, given as unlike:COLOUR, of any
# other colour) inside that part of the screenshot, so that a stray pixel of
# it elsewhere does not count; fails when there is none.
colour_box() {
    local ox oy box
    ox=${2#*+} oy=${2##*+}
    ox=${ox%+*}
    local select=(-fill black +opaque "$3" -fill white -opaque "$3")
    [ "${3#unlike:}" = "$3" ] || select=(-fill white +opaque "${3#unlike:}" -fill black -opaque "${3#unlike:}")
    box=$(convert "$1" -crop "$2" +repage "${select[@]}" \
        -define connected-components:verbose=true -connected-components 8 null: 2>/dev/null |
        awk '/srgb\(255,255,255\)|gray\(255\)|white/ && $4 > area { area = $4; box = $2 } END { print box }')
    [ -n "$box" ] || return 1
    local w=${box%%x*} rest=${box#*x}
    local h=${rest%%+*} at=${rest#*+}
    echo "$((ox + ${at%+*})) $((oy + ${at#*+})) $w $h"
}

# button_row SHOT WxH+X+Y: prints "X Y BOTTOM" on the screen, one line each
# from left to right, for the middles and the lowest rows of the buttons in
# the first row of them from the top of that part of the screenshot: of the
# first four rows of
# pixels unlike the part's top-left one (the background), lines across it
# (a frame) left out, the one split into the most runs by background crosses
# the buttons' top edges (a button may stand a pixel higher than its
# neighbours); each button reaches down to the first row of background
# across its width.
button_row() {
    local ox oy
    ox=${2#*+} oy=${2##*+}
    ox=${ox%+*}
    convert "$1" -crop "$2" +repage -depth 8 txt:- 2>/dev/null | awk -v ox="$ox" -v oy="$oy" '
        NR > 1 { split($1, at, "[,:]"); c[at[1], at[2]] = $3; if (at[1] > w) w = at[1]; if (at[2] > h) h = at[2] }
        # The runs of at least 8 pixels unlike the background on row y, as
        # "start end" in runs[1..], their count returned.
        function split_row(y,    x, start, n) {
            n = 0; start = ""
            for (x = 0; x <= w + 1; x++) {
                if (x <= w && c[x, y] != bg) { if (start == "") start = x; continue }
                if (start != "" && x - start >= 8) runs[++n] = start " " (x - 1)
                start = ""
            }
            return n
        }
        END {
            bg = c[0, 0]
            for (y = 0; y <= h && top == ""; y++) {
                n = split_row(y)
                for (i = 1; i <= n; i++) { split(runs[i], r, " "); if (r[2] - r[1] > w * 3 / 4) n = 0 }
                if (n) top = y
            }
            if (top == "") exit 1
            best = top; most = 0
            for (y = top; y < top + 4 && y <= h; y++) { n = split_row(y); if (n > most) { most = n; best = y } }
            n = split_row(best)
            for (i = 1; i <= n; i++) {
                split(runs[i], r, " ")
                for (y = best; y <= h; y++) {
                    for (x = r[1]; x <= r[2] && c[x, y] == bg; x++) {}
                    if (x > r[2]) break
                }
                printf "%d %d %d\n", ox + int((r[1] + r[2]) / 2), oy + int((top + y - 1) / 2), oy + y - 1
            }
        }'
}

# white_blocks SHOT WxH+X+Y: prints "X Y W H AREA" on the screen for each
# connected block of white in that part of the screenshot (list and fields).
white_blocks() {
    local ox oy
    ox=${2#*+} oy=${2##*+}
    ox=${ox%+*}
    convert "$1" -crop "$2" +repage -fill black +opaque white -define connected-components:verbose=true \
        -connected-components 4 null: 2>/dev/null |
        awk -v ox="$ox" -v oy="$oy" '$NF ~ /255,255,255|gray\(255\)|white/ && $4 > 100 {
            split($2, b, "[x+]"); print ox + b[3], oy + b[4], b[1], b[2], $4 }'
}

# dialog_places SHOT [BASE]: finds in a screenshot of the dialog (window in
# X Y WIDTH HEIGHT), as a user's eye would, the places the scripts click:
#   ix iy iw ih           the image, by its colour BASE, or without one as
#                         the largest block unlike the window's background
#   view_x[0..3] view_y   the view segments above it (Original, Mark
#                         Defects, Optimized, Split View)
#   mask_x[0..] mask_y    the first row of mask buttons under the mask
#                         list (Pen, Polygon, ...), the list being the
#                         largest white block
#   preset_x[0..] preset_y  the buttons Load, Delete and Save Preset;
#                         aux_x[0..] aux_y Settings and Tutorial; end_x[0..]
#                         end_y Cancel and OK: the last three rows of buttons
#                         under the list, as the mask buttons above them may
#                         take one row or more
#   field_x field_y       the detection intensity field, the topmost white
#                         field over the list
#   zoom_x[0..] zoom_y    the buttons under the preview pane (hand, zoom
#                         out, zoom in)
dialog_places() {
    local shot=$1 window=${WIDTH}x${HEIGHT}+$X+$Y lx ly lw lh x y bottom row
    local image=${2:-unlike:#$(convert "$shot" -crop "1x1+$((X + 2))+$((Y + 2))" -depth 8 -format "%[hex:p{0,0}]" info:)}
    read -r ix iy iw ih < <(colour_box "$shot" "$window" "$image") || fail "no image ($image) in the window"
    view_x=() mask_x=() zoom_x=()
    while read -r x y bottom; do view_x+=("$x") view_y=$y; done < <(button_row "$shot" \
        $((2 * (ix + iw / 2 - X)))x$((iy - Y))+$X+$Y)
    [ ${#view_x[@]} = 4 ] || fail "${#view_x[@]} view segments over the image, not 4"
    read -r lx ly lw lh _ < <(white_blocks "$shot" "$window" | sort -k5 -n | tail -1)
    [ -n "$lh" ] || fail "no mask list in the window"
    # Every row of buttons from the list down to the window's foot, each
    # as "Y X1 X2 ..."; the rows are told apart by place, not by count.
    local rows=() line next name i
    row=$((ly + lh + 1))
    while [ $row -lt $((Y + HEIGHT - 2)) ] && [ ${#rows[@]} -lt 12 ]; do
        line="" next=""
        while read -r x y bottom; do line="${line:-$y} $x" next=$bottom; done < <(button_row "$shot" \
            $((lw + 4))x$((Y + HEIGHT - row - 1))+$((lx - 2))+$((row + 1)))
        [ -n "$next" ] || break
        rows+=("$line")
        row=$next
    done
    [ ${#rows[@]} -ge 4 ] || fail "${#rows[@]} rows of buttons under the mask list, not the mask rows and three more"
    read -r mask_y line <<<"${rows[0]}"
    read -r -a mask_x <<<"$line"
    [ ${#mask_x[@]} -ge 2 ] || fail "${#mask_x[@]} buttons under the mask list"
    i=$((${#rows[@]} - 3))
    for name in preset aux end; do
        read -r row_y line <<<"${rows[i++]}"
        read -r -a row_x <<<"$line"
        [ ${#row_x[@]} -ge 2 ] || fail "${#row_x[@]} buttons in the $name row under the mask buttons"
        eval "${name}_x=(\"\${row_x[@]}\") ${name}_y=\$row_y"
    done
    read -r field_x field_y field_w field_h _ < <(white_blocks "$shot" "$window" |
        awk -v lx="$lx" -v ly="$ly" '$1 >= lx - 10 && $2 < ly && $5 < 5000' | sort -k2 -n | head -1)
    [ -n "$field_h" ] || fail "no detection field over the mask list"
    field_x=$((field_x + field_w / 2)) field_y=$((field_y + field_h / 2))
    while read -r x y bottom; do zoom_x+=("$x") zoom_y=$y; done < <(button_row "$shot" \
        $((ix + iw / 2 - X))x$((Y + HEIGHT - iy - ih))+$X+$((iy + ih)))
    [ ${#zoom_x[@]} -ge 3 ] || fail "${#zoom_x[@]} buttons under the preview pane"
}

# shot NAME: a screenshot of the whole screen into $work/NAME.png.
shot() { import -window root "$work/$1.png" 2>/dev/null; }

# still_shot NAME: a screenshot once the screen has stopped changing (two
# in a row alike), for a look after a change that paints in a later frame.
same_screen() {
    local diff
    shot "$1.next"
    diff=$(compare -metric AE "$work/$1.png" "$work/$1.next.png" null: 2>&1) || true
    mv "$work/$1.next.png" "$work/$1.png"
    [ "$diff" = "0" ]
}
still_shot() {
    shot "$1"
    wait_until "still screen for $1" same_screen "$1"
}

window_manager_runs() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"; }
# The server on display $1 is process $2: its lock file names it, so that a
# display another test's server holds is never taken for this one's.
server_is() { [ "$(tr -d ' ' <"/tmp/.X$1-lock")" = "$2" ] && DISPLAY=:$1 xdpyinfo; }
# The window manager started as process $1 runs, or has ended.
window_manager_settled() { window_manager_runs || ! kill -0 "$1"; }
# The server started as process $2 answers on display $1, or has ended
# (another held that display).
server_started() { server_is "$1" "$2" || ! kill -0 "$2"; }

# changed_shot PREV NAME: as still_shot, once the screen differs from the
# screenshot PREV, for a look after an action that must change it.
differs_from() {
    local diff
    shot "$2"
    diff=$(compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1) || true
    [ "$diff" != "0" ]
}
changed_shot() {
    wait_until "change of the screen after $1 (for $2)" differs_from "$1" "$2"
    wait_until "still screen for $2" same_screen "$2"
}

# x_session SCREEN COMMAND...: runs COMMAND on an X server of its own (WxHxD)
# under a window manager, as users run the dialog, and ends both after it.
# The display is one whose lock this server took, tried from a random
# number on, so that tests run at once (and xvfb-run -a beside them) never
# share one; COMMAND starts only once that server answers and the window
# manager runs.
x_session() {
    local screen=$1 xvfb wm status number attempt
    shift
    number=$((200 + RANDOM % 700))
    for attempt in $(seq 20); do
        Xvfb ":$number" -screen 0 "$screen" -nolisten tcp 2>"$work/xvfb.log" &
        xvfb=$!
        e2e_servers=("$xvfb")
        poll "$e2e_wait_seconds" server_started "$number" "$xvfb" || true
        server_is "$number" "$xvfb" >/dev/null 2>&1 && break
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
        e2e_servers=()
        number=$((number + 1))
        [ "$attempt" -lt 20 ] || fail "no X server started: $(tail -1 "$work/xvfb.log")"
    done
    export DISPLAY=:$number
    # On a busy machine the window manager's first connection is now and
    # then refused although the server answers: it is started again then.
    for attempt in 1 2 3; do
        openbox >"$work/wm.log" 2>&1 &
        wm=$!
        e2e_servers=("$wm" "$xvfb")
        poll "$e2e_wait_seconds" window_manager_settled "$wm" || true
        window_manager_runs && break
        [ "$attempt" -lt 3 ] || fail "no window manager on $DISPLAY: $(tail -1 "$work/wm.log")"
    done
    # The status is the command's alone, also in a script under set -e: the
    # servers may have ended by themselves before they are stopped here.
    status=0
    "$@" || status=$?
    kill "$wm" "$xvfb" 2>/dev/null || true
    wait "$wm" "$xvfb" 2>/dev/null || true
    e2e_servers=()
    return $status
}

# The helpers reach the scripts' inner shells (bash -c) too.
export work e2e_wait_seconds
export -f fail poll wait_until log_count log_count_at_least wait_log window_geometry largest_window \
    wait_window is_active wait_active wait_exit colour_box button_row white_blocks dialog_places shot same_screen still_shot differs_from changed_shot
