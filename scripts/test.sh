#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: normal build, sanitizer build, short fuzz runs.
# Ends with "tests: N passed, M skipped, 0 failed". Under CI (CI=true) a skipped test fails the run:
# there every tool is installed, so a skip means the install step left something out.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# The release build makes the game with the flags scripts/play.sh builds it with (the play preset
# is release without tests), so the play command cannot break unseen: -O3 warns about more than
# -O0, and warnings are errors. The sanitizer build is a debug build made by clang, so that its
# instrumented libraries serve the fuzzers too: assertions are checked there.
for preset in release asan; do
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" | tee "$logs/$preset"
done
bash scripts/fuzz.sh 10 asan
# ctest stops the script on a failure, so reaching here means no test failed. Each test's line
# says how it went: "Passed", or "***Skipped" (its skip status, or a test that did not run).
passed=$(cat "$logs"/* | grep -cE 'Test +#[0-9]+: .* Passed +[0-9.]+ sec' || true)
skipped=$(grep -HE 'Test +#[0-9]+: .*\*\*\*(Skipped|Not Run)' "$logs"/* | sed -E 's|^.*/([a-z]+):.*Test +#[0-9]+: ([^ ]+) .*|  \1: \2|' || true)
count=$(grep -c . <<<"$skipped" || true)
if ((count)); then
  echo "skipped:"
  echo "$skipped"
fi
if ((count)) && [[ "${CI:-}" == "true" ]]; then
  echo "FAIL: $count tests skipped under CI: a tool or package they need is missing (scripts/deps.sh)"
  echo "tests: ${passed} passed, ${count} skipped, 0 failed"
  exit 1
fi
echo "tests: ${passed} passed, ${count} skipped, 0 failed"
