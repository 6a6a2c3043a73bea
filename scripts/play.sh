#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it on its bundled data.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
if [ ! -f game/CMakeLists.txt ]; then
  echo "The game is not built yet: so far the repository holds the engine's lower layers and their tests."
  exit 0
fi
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
exec build/release/game/pairs
