#!/usr/bin/env bash
# The whole zuvo-host run against copying the same file with tiffcp, on 16-bit
# RGB dusty scans of 12 MP (4000 x 3000, 400 spots) and 48 MP (8000 x 6000,
# 1600 spots): tile size 8, dark and bright spots, intensity 8, input and
# output in one folder, the input in the page cache (one run of each first).
# Runs the two commands in turn, RUNS pairs (default 7), and prints for each
# size the median wall times, the median of the pairs' ratios, the peak
# resident sets (/usr/bin/time -v) and the load (/proc/loadavg) before and
# after; then the 48 MP time over the 12 MP time. With gmic at hand (or
# installable), its hot-pixel removal on the 12 MP scan too, fewer runs.
#   bench/whole_run_bench.sh [BUILD_DIR] [RUNS] [WORK_DIR]
# The exact commands timed are printed first. tiffcp comes from Debian's
# libtiff-tools, gmic from gmic; each is installed when missing and apt-get
# can, else skipped.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
runs="${2:-7}"
work="${3:-}"
if [[ -z $work ]]; then
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
export XDG_CONFIG_HOME="$work/config"

have() {  # have COMMAND PACKAGE: installs when missing and possible
  command -v "$1" >/dev/null && return 0
  if [[ $(id -u) == 0 ]] && command -v apt-get >/dev/null; then
    echo "installing $2 for $1" >&2
    apt-get install -y "$2" >/dev/null 2>&1 ||
      { apt-get update >/dev/null 2>&1 && apt-get install -y "$2" >/dev/null 2>&1; } || true
  fi
  command -v "$1" >/dev/null || { echo "$1 not available: skipped" >&2; return 1; }
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# timed FILE COMMAND...: appends "wall_seconds peak_KB" of one run to FILE.
timed() {
  local file="$1"; shift
  local start end
  start=$EPOCHREALTIME
  /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null 2>"$work/err" || {
    echo "failed: $*" >&2; cat "$work/err" >&2; exit 1; }
  end=$EPOCHREALTIME
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f", b - a}') $(tail -1 "$work/rss")" >>"$file"
}

# pairs NAME A_COMMAND -- B_COMMAND: RUNS runs of A and B in turn, one
# warm-up of each first; prints the medians, the ratio and the peaks.
pairs() {
  local name="$1"; shift
  local a=() b=()
  while [[ $1 != -- ]]; do a+=("$1"); shift; done
  shift
  b=("$@")
  rm -f "$work/a" "$work/b"
  timed "$work/warm" "${a[@]}"
  timed "$work/warm" "${b[@]}"
  local load_before load_after
  load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
  for ((i = 0; i < runs; ++i)); do
    timed "$work/a" "${a[@]}"
    timed "$work/b" "${b[@]}"
  done
  load_after="$(cut -d' ' -f1-3 /proc/loadavg)"
  local wall_a wall_b ratio peak_a peak_b
  wall_a="$(cut -d' ' -f1 "$work/a" | median)"
  wall_b="$(cut -d' ' -f1 "$work/b" | median)"
  ratio="$(paste -d' ' "$work/a" "$work/b" | awk '{printf "%.4f\n", $1 / $3}' | median)"
  peak_a="$(cut -d' ' -f2 "$work/a" | median)"
  peak_b="$(cut -d' ' -f2 "$work/b" | median)"
  printf '%s: %s %.3f s (peak %d MB), %s %.3f s (peak %d MB), ratio %.2f (median of %d pairs); load %s -> %s\n' \
    "$name" "$(basename "${a[0]}")" "$wall_a" "$((peak_a / 1024))" \
    "$(basename "${b[0]}")" "$wall_b" "$((peak_b / 1024))" "$ratio" "$runs" \
    "$load_before" "$load_after"
  eval "wall_${name//[^A-Za-z0-9]/_}=$wall_a"
}

zuvo=("$build/zuvo-host" --dark --bright --intensity 8 --tile-size 8)
echo "zuvo-host: ${zuvo[*]} IN OUT"
echo "copy:      tiffcp -c none IN OUT"
[[ -f $work/scan12.tif ]] || "$build/zuvo_make_dusty_scan" "$work/scan12.tif" 4000 3000 400 >/dev/null
[[ -f $work/scan48.tif ]] || "$build/zuvo_make_dusty_scan" "$work/scan48.tif" 8000 6000 1600 >/dev/null
echo "machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GB", $2 / 1048576}' /proc/meminfo)"

if have tiffcp libtiff-tools; then
  pairs 12MP "${zuvo[@]}" "$work/scan12.tif" "$work/zuvo12.tif" -- tiffcp -c none "$work/scan12.tif" "$work/copy12.tif"
  pairs 48MP "${zuvo[@]}" "$work/scan48.tif" "$work/zuvo48.tif" -- tiffcp -c none "$work/scan48.tif" "$work/copy48.tif"
  awk -v a="$wall_48MP" -v b="$wall_12MP" 'BEGIN {printf "48 MP over 12 MP: %.2f (target at most 4.2)\n", a / b}'
fi
if have gmic gmic; then
  saved=$runs
  runs=3
  pairs gmic12MP gmic -v -1 "$work/scan12.tif" remove_hotpixels 13,5% -o "$work/gmic12.tif,ushort" -- \
    "${zuvo[@]}" "$work/scan12.tif" "$work/zuvo12.tif"
  runs=$saved
fi
