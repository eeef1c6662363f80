#!/usr/bin/env bash
# Runs one harness over its seed corpus for a fixed number of executions with
# a fixed seed, so that a run is repeatable. New inputs go to a fresh folder
# in the build tree, never into the seeds.
#   run-fuzz.sh HARNESS SEEDS FOUND [RUNS]
set -euo pipefail
harness=$1 seeds=$2 found=$3 runs=${4:-20000}
rm -rf "$found"
mkdir -p "$found"
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$found"  # a crash leaves its input here
exec "$harness" -seed=1 -runs="$runs" -max_len=65536 -rss_limit_mb=2048 -timeout=10 "$found" "$seeds"
