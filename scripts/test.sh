#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: normal build, sanitizer build, short fuzz runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for preset in debug asan; do
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" | tee -a "$log"
done
# The game as scripts/play.sh builds it (play preset: release without tests), so the play command
# cannot break unseen (warnings are errors there as well, and -O3 warns about more than -O0).
echo "=== play (the game, release) ==="
cmake --preset play >/dev/null
cmake --build --preset play -j "$jobs" --target pellimo
bash scripts/fuzz.sh 10
# ctest stops the script on a failure, so reaching here means every test passed.
passed=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log" | awk '{ s += $1 } END { print s + 0 }')
echo "tests: ${passed} passed, 0 failed"
