#!/usr/bin/env bash
# Speed work must not move a single output byte. Runs a table of zuvo-host
# runs (8, 16 and 32-bit; grey, RGB, RGB with alpha, CMYK, Lab; detection
# tile sizes 1, 8, 30, 100; dark, bright or both; with and without a
# selection; host tiles of 64 x 48 and the whole image as one tile) with two
# builds and compares every output file byte for byte; within the new build,
# the tiled output must also equal the one-tile output.
#   bench/same_outputs.sh BASE_BUILD NEW_BUILD
# Each build folder holds zuvo-host and Zuvo.so; the inputs come from the new
# build's zuvo_make_dusty_scan. Exit status 1 when any output differs.
set -euo pipefail
base="$(cd "$1" && pwd)"
new="$(cd "$2" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
make_scan="$new/zuvo_make_dusty_scan"

width=301 height=203
images=(grey:8 rgb:8 rgba:8 cmyk:8 lab:8 grey:16 rgb:16 rgba:16 cmyk:16 lab:16 grey:32 rgb:32)
for image in "${images[@]}"; do
  "$make_scan" "$work/${image/:/}.tif" "$width" "$height" 40 "${image%:*}" "${image#*:}" >/dev/null
done
"$make_scan" --selection "$work/selection.png" "$width" "$height"
# Default host tiles (1024) over an image larger than one of them.
"$make_scan" "$work/large.tif" 2100 1300 200 >/dev/null

kinds=("--dark --no-bright" "--no-dark --bright" "--dark --bright")
intensities=(8 1 20 13)
failures=0 runs=0
run() {  # run BUILD OUT ARGS...
  local build="$1" out="$2"; shift 2
  if ! "$build/zuvo-host" "$@" "$out" 2>"$out.log" >/dev/null; then
    echo "FAILED: $(basename "$build") $* ($(tail -1 "$out.log"))"
    failures=$((failures + 1))
  fi
}
compare() {  # compare A B WHAT
  runs=$((runs + 1))
  if ! cmp -s "$1" "$2"; then
    echo "DIFFERS: $3"
    failures=$((failures + 1))
  fi
}

i=0
for image in "${images[@]}"; do
  name="${image/:/}"
  for tileSize in 1 8 30 100; do
    kind="${kinds[$((i % 3))]}"
    intensity="${intensities[$((i % 4))]}"
    selection=()
    ((i % 2)) && selection=(--selection "$work/selection.png")
    settings=($kind --intensity "$intensity" --tile-size "$tileSize" "${selection[@]}")
    case="$name tile-size $tileSize $kind intensity $intensity${selection:+ with selection}"
    for tiling in 64x48 100000x100000; do
      for build in base new; do
        dir="$base"; [[ $build == new ]] && dir="$new"
        run "$dir" "$work/$build-$i-$tiling.tif" "${settings[@]}" --tile "$tiling" "$work/$name.tif"
      done
      compare "$work/base-$i-$tiling.tif" "$work/new-$i-$tiling.tif" "$case, host tiles $tiling: base and new"
    done
    compare "$work/new-$i-64x48.tif" "$work/new-$i-100000x100000.tif" "$case: tiled and one tile"
    i=$((i + 1))
  done
done
for build in base new; do
  dir="$base"; [[ $build == new ]] && dir="$new"
  run "$dir" "$work/$build-large.tif" --dark --bright --intensity 8 --tile-size 8 "$work/large.tif"
done
compare "$work/base-large.tif" "$work/new-large.tif" "2100 x 1300 16-bit RGB, default host tiles: base and new"

echo "$runs comparisons, $failures failures"
((failures == 0))
