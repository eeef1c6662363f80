#!/usr/bin/env bash
# Runs each case of zuvo_host_run_bench in a process of its own, so that each
# peak resident set is its own. Usage: bench/host_run_bench.sh [BUILD_DIR]
set -euo pipefail
build="${1:-build}"
for name in HostRun/InMemory/tile:1024 HostRun/InMemory/tile:512 HostRun/InMemory/tile:0 \
            HostRun/WithFiles EngineAlone; do
  "$build/zuvo_host_run_bench" --benchmark_filter="^${name}/" 2>/dev/null | grep -E "^${name}/"
done
