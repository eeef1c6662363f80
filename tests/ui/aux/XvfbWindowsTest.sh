#!/bin/bash
# On a real X server (Xvfb): the splash's application-modal run, and
# zuvo-host --about, which must block until its about window is closed, once
# by the Escape key and once by a click outside the link. Screenshots of the
# windows go to SHOTS for a look.
# Usage: XvfbWindowsTest.sh WIDGET_TESTS ZUVO_HOST PLUGIN SHOTS
set -Eeuo pipefail
# A step that fails under set -e says which one it was.
trap 'echo "FAIL: $BASH_COMMAND exited $? (line $LINENO)"' ERR
widget_tests=$1 host=$2 plugin=$3 shots=$4
mkdir -p "$shots"
# The end-to-end helpers: a scratch folder ($work) and X sessions of their own.
. "$(dirname "$0")/../../e2e/common.sh"
export HOME=$work XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=xcb
chmod 700 "$work"

x_session 1280x800x24 env ZUVO_SPLASH_SECONDS=0.5 ZUVO_SCREENSHOT="$shots/splash.png" \
  "$widget_tests" --gtest_filter='Splash.*'

# One about run: waits for the window, screenshots it, checks the host is
# still waiting, closes the window with the given xdotool command, and
# checks that the host then ends with success.
about_run() {
  local name=$1 close=$2
  x_session 1280x800x24 bash -c '
    set -u
    "$1" --plugin "$2" --about & host=$!
    wait_window "About Zuvo"
    wait_active
    still_shot about
    cp "$work/about.png" "$3"
    kill -0 $host || fail "zuvo-host did not wait for the about window"
    eval "$4"
    wait_exit $host
    exit $status' _ "$host" "$plugin" "$shots/about-$name.png" "$close"
}
about_run escape 'xdotool key Escape'
about_run click 'xdotool mousemove $((X + 30)) $((Y + 30)) click 1'
echo "xvfb windows: 3 passed, 0 failed"
