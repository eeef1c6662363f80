#!/bin/bash
# On a real X server (Xvfb): the splash's application-modal run, and
# zuvo-host --about, which must block until its about window is closed, once
# by the Escape key and once by a click outside the link. Screenshots of the
# windows go to SHOTS for a look.
# Usage: XvfbWindowsTest.sh WIDGET_TESTS ZUVO_HOST PLUGIN SHOTS
set -euo pipefail
widget_tests=$1 host=$2 plugin=$3 shots=$4
mkdir -p "$shots"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_STATE_HOME=$home/state XDG_DATA_HOME=$home/data
export XDG_RUNTIME_DIR=$home QT_QPA_PLATFORM=xcb

xvfb-run -a -s '-screen 0 1280x800x24' env ZUVO_SPLASH_SECONDS=0.5 ZUVO_SCREENSHOT="$shots/splash.png" \
  "$widget_tests" --gtest_filter='Splash.*'

# One about run: waits for the window, screenshots it, checks the host is
# still waiting, closes the window with the given xdotool command, and
# checks that the host then ends with success.
about_run() {
  local name=$1 close=$2
  xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
    set -u
    "$1" --plugin "$2" --about & host=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --name "About Zuvo" | head -1)
    [ -n "$window" ] || { echo "no about window"; kill $host; exit 1; }
    sleep 0.5
    import -window root "$3"
    kill -0 $host || { echo "zuvo-host did not wait for the about window"; exit 1; }
    eval "$4"
    for i in $(seq 100); do kill -0 $host 2>/dev/null || break; sleep 0.1; done
    if kill -0 $host 2>/dev/null; then echo "the about window did not close"; kill $host; exit 1; fi
    wait $host' _ "$host" "$plugin" "$shots/about-$name.png" "$close"
}
about_run escape 'xdotool key Escape'
about_run click 'eval $(xdotool getwindowgeometry --shell $window); xdotool mousemove $((X + 30)) $((Y + 30)) click 1'
echo "xvfb windows: 3 passed, 0 failed"
