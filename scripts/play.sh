#!/usr/bin/env bash
# Installs what building and running the game need, builds the game (the play preset: optimised,
# no tests, benchmarks or fuzzers) with its generated data and starts it in a window (SDL
# backend). The data folder, pieces.txt and pellimo.cfg sit beside the program, in build/play/game.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh play
cmake --preset play >/dev/null
cmake --build --preset play -j "$(nproc)" --target pellimo
export ENGINE_BACKEND="${ENGINE_BACKEND:-sdl}"
exec build/play/game/pellimo "$@"
