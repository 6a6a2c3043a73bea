#!/usr/bin/env bash
# The game in a real window: pellimo on the sdl backend under Xvfb, played with real X input
# (xdotool) and checked on the window's pixels (ImageMagick's import), read by xvfb_game_play.py.
#   xvfb_game_test.sh <pellimo executable> <folder of the generated game data> <folder for the screenshots>
# Exits 77 (skipped) when Xvfb, xdotool, import or Pillow (in $GAME_PYTHON, else python3) is missing.
set -euo pipefail
python=${GAME_PYTHON:-python3}  # the interpreter that has Pillow (the data generator's)
here=$(cd "$(dirname "$0")" && pwd)

if [[ "${1:-}" == "--inside" ]]; then
  work=$2
  shots=$3
  source "$here/xvfb_lib.sh"
  xvfb_start "$work" "$4"
  "$python" "$here/xvfb_game_play.py" "$wid" "$work" "$shots" || fail "play"
  # The exit button was released over it: the game ends by itself with status 0.
  xvfb_wait_exit "the exit button"
  # The shell writes its defaults back with the configuration; the shipped file has none of them.
  grep -q $'^DATA_DIR = DATA\r$' pellimo.cfg || fail "configuration not written back"
  echo "ok: exit 0, configuration written"
  exit 0
fi

source "$here/xvfb_lib.sh"
# A title of its own: the program runs once per user, class and title, and other runs of this
# test (another build tree, another job) may be under way.
xvfb_game_outside "$0" "$python" "$1" "$2" "${3:-.}" "Pairs Check $$"
