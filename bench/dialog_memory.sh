#!/usr/bin/env bash
# Peak memory of the dialog: the peak resident set of
# `zuvo-host --dialog IN OUT` closed with OK once its preview has settled,
# minus that of the same filter run without the dialog, in bytes per pixel of
# an 8-bit RGB image. Needs xvfb-run, xdotool and ImageMagick.
#   bench/dialog_memory.sh [BUILD_DIR] [WIDTHxHEIGHT] [ZOOM]   (build 6000x4000)
# ZOOM, when given, is first stored by a run without the dialog (--zoom), so
# that the dialog starts from it.
set -euo pipefail
build=${1:-build} size=${2:-6000x4000} zoom=${3:-}
host=$(realpath "$build/zuvo-host")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
convert -size "$size" xc:gray50 -seed 1 +noise Gaussian -depth 8 -type TrueColor \
    -compress none "$work/in.tif"
pixels=$(( ${size%x*} * ${size#*x} ))

# The settings are the defaults either way; a setting keeps the dialog shut.
/usr/bin/time -f %M -o "$work/plain.kib" "$host" --intensity 8 "$work/in.tif" "$work/plain.tif" \
    >/dev/null
[ -z "$zoom" ] || "$host" --intensity 8 --zoom "$zoom" "$work/in.tif" "$work/zoomed.tif" >/dev/null

xvfb-run -a -s '-screen 0 1920x1200x24' bash -c '
    work=$1 host=$2
    /usr/bin/time -f %M -o "$work/dialog.kib" "$host" --dialog --record "$work/act.txt" \
        "$work/in.tif" "$work/dialog.tif" >"$work/dialog.log" 2>&1 &
    runner=$!
    for _ in $(seq 300); do
        window=$(xdotool search --onlyvisible --name "^Zuvo$" 2>/dev/null | head -1)
        [ -z "$window" ] || break
        sleep 0.2
    done
    [ -n "${window:-}" ] || { echo "no dialog window" >&2; exit 1; }
    pid=$(xdotool getwindowpid "$window")
    # The preview has settled when the peak has not moved for three seconds.
    last=-1 still=0
    while [ $still -lt 6 ]; do
        sleep 0.5
        now=$(awk "/^VmHWM:/ {print \$2}" /proc/$pid/status)
        if [ "$now" = "$last" ]; then still=$((still + 1)); else still=0 last=$now; fi
    done
    xdotool key Return
    wait $runner
' measure "$work" "$host"
grep -q "Closing with code 1" "$work/dialog.log" || { echo "the dialog did not end with OK" >&2; exit 1; }
# The zoom the dialog ran at, as its OK stored it.
stored=$(grep "^zooM" "$work/act.txt" || echo "zooM none")
plain=$(cat "$work/plain.kib") dialog=$(cat "$work/dialog.kib")
awk -v p="$plain" -v d="$dialog" -v n="$pixels" -v s="$size" -v z="${zoom:-default}" -v o="$stored" 'BEGIN {
    printf "%s, restored zoom %s (%s at OK): without dialog %.0f MB, with dialog %.0f MB, dialog %.1f bytes/pixel\n",
           s, z, o, p / 1024, d / 1024, (d - p) * 1024 / n }'
