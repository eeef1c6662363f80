#!/usr/bin/env bash
# Installs what is needed, builds, and filters the sample image with zuvo-host.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUVO_BUILD_TESTS=OFF -DZUVO_BUILD_BENCH=OFF
cmake --build build --target zuvo-host Zuvo
./build/zuvo-host --dark --bright --intensity 8 --tile-size 8 \
  samples/dusty.tif samples/dusty-filtered.tif
echo "Filtered: samples/dusty.tif -> samples/dusty-filtered.tif"
