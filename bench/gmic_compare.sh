#!/usr/bin/env bash
# The whole zuvo-host process against G'MIC's hot-pixel removal on the same
# 4000 x 3000 16-bit RGB scan with a few hundred dust spots (tile size 8, dark
# and bright defects, default intensity), each run RUNS times in turn, with
# wall time and peak resident set from /usr/bin/time. Needs the gmic package.
#   bench/gmic_compare.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
runs="${2:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"

"$build/zuvo_make_dusty_scan" "$work/scan.tif" 4000 3000 300
echo "pixel bytes: $((4000 * 3000 * 6))"

measure() {
  local name="$1"; shift
  /usr/bin/time -f "$name %e s wall, %M KB peak" "$@" >/dev/null 2>>"$work/times" || {
    echo "$name failed" >&2; cat "$work/times" >&2; exit 1; }
}
for ((i = 0; i < runs; ++i)); do
  measure zuvo-host "$build/zuvo-host" --dark --bright --tile-size 8 "$work/scan.tif" "$work/zuvo.tif"
  measure gmic gmic -v -1 "$work/scan.tif" remove_hotpixels 13,5% -o "$work/gmic.tif,ushort"
done
grep -E "^(zuvo-host|gmic) " "$work/times"
