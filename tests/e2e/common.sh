# Sourced by the dialog's end-to-end scripts: a scratch folder that goes at
# exit, holding the dialog's settings, log and data folders, so a run never
# reads or writes the user's; and a display only from the X server the script
# starts. fail may be redefined by a script that keeps more on failure.
work=$(mktemp -d)
# ZUVO_E2E_KEEP keeps the folder for a look after a failure.
[ -n "${ZUVO_E2E_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

fail() { echo "FAIL: $*"; exit 1; }
