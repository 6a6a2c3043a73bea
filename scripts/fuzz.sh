#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each one for the given number of seconds over its seed
# corpus, as many at once as there are processors (each fuzzer runs on one).
#   fuzz.sh [seconds] [preset]   the fuzz preset (optimised, for long runs) unless another preset
#                                that builds the fuzzers is named (asan: the tests' build, for CI)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
preset=${2:-fuzz}
[ -n "$(ls -d fuzz/corpus/*/ 2>/dev/null)" ] || { echo "no fuzz targets yet"; exit 0; }
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
bin="build/$preset/fuzz"
shopt -s nullglob
names=()
for corpus in fuzz/corpus/*/; do
  name=$(basename "$corpus")
  [ -x "$bin/fuzz_$name" ] || { echo "missing fuzz target for $name"; exit 1; }
  names+=("$name")
done

# Runs one target; prints its report in one piece so that parallel runs do not interleave, and
# fails when the fuzzer found something.
run_one() {
  local bin=$1 name=$2 seconds=$3 work out status=0
  work=$(mktemp -d)
  out=$(mktemp)
  "$bin/fuzz_$name" -max_total_time="$seconds" -print_final_stats=0 "$work" "fuzz/corpus/$name/" >"$out" 2>&1 || status=$?
  printf "=== fuzz %s (%ss) ===\n%s\n" "$name" "$seconds" "$(tail -n 3 "$out")"
  ((status == 0)) || printf "fuzz %s failed with status %d\n" "$name" "$status"
  rm -rf "$work" "$out"
  return $((status == 0 ? 0 : 1))
}
export -f run_one
printf "%s\n" "${names[@]}" | xargs -P "$(nproc)" -I{} bash -c "run_one $bin {} $seconds"
