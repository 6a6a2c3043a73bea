#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: normal build, sanitizer build, short fuzz runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The release build makes the game with the flags scripts/play.sh builds it with (the play preset
# is release without tests), so the play command cannot break unseen: -O3 warns about more than
# -O0, and warnings are errors. The sanitizer build is a debug build made by clang, so that its
# instrumented libraries serve the fuzzers too: assertions are checked there.
for preset in release asan; do
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" | tee -a "$log"
done
bash scripts/fuzz.sh 10 asan
# ctest stops the script on a failure, so reaching here means every test passed.
passed=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log" | awk '{ s += $1 } END { print s + 0 }')
echo "tests: ${passed} passed (each a GoogleTest suite or a test script), 0 failed"
