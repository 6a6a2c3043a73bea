#!/usr/bin/env bash
# Installs what is missing, builds the game (release) with its generated data and starts it in a
# window (SDL backend). The data folder, pieces.txt and pellimo.cfg sit beside the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target pellimo
export ENGINE_BACKEND="${ENGINE_BACKEND:-sdl}"
exec build/release/game/pellimo "$@"
