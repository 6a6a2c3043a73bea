#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each one for the given number of seconds over its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
[ -n "$(ls -d fuzz/corpus/*/ 2>/dev/null)" ] || { echo "no fuzz targets yet"; exit 0; }
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
shopt -s nullglob
for corpus in fuzz/corpus/*/; do
  name=$(basename "$corpus")
  exe=build/fuzz/fuzz/fuzz_$name
  [ -x "$exe" ] || { echo "missing fuzz target for $name"; exit 1; }
  work=$(mktemp -d)
  echo "=== fuzz $name (${seconds}s) ==="
  "$exe" -max_total_time="$seconds" -print_final_stats=0 "$work" "$corpus" 2>&1 | tail -n 3
  rm -rf "$work"
done
