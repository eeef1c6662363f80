#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUVO_BUILD_TESTS=ON -DZUVO_BUILD_BENCH=ON -DZUVO_WERROR=ON
cmake --build build
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j "$(nproc)"

# The dialog's threaded parts again under ThreadSanitizer, from a second
# build of only their tests (about two minutes more on 15 cores: a minute to
# build, under a minute to run). A report fails the step (exit code 66).
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUVO_BUILD_TESTS=ON \
  -DZUVO_SANITIZE=thread
tsan_tests=(ui_preview_tests ui_previewfile_tests ui_window_tests ui_windowinput_tests
  ui_input_tests ui_masks_tests ui_masks_widget_tests)
cmake --build build-tsan --target "${tsan_tests[@]}"
for t in "${tsan_tests[@]}"; do
  TSAN_OPTIONS="suppressions=$PWD/tests/ui/tsan.supp" "build-tsan/$t" --gtest_brief=1
done
