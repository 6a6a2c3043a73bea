#!/usr/bin/env bash
# The game's real window shows its whole frame although only changes are uploaded and presented:
# pellimo on the sdl backend under Xvfb, clicked with xdotool, covered by another window,
# unmapped and mapped, and compared with its own saved frame (F9) by xvfb_frame_check.py.
#   xvfb_frame_test.sh <pellimo executable> <folder of the generated game data> <folder for the screenshots>
# Exits 77 (skipped) when Xvfb, xdotool, ImageMagick or Pillow (in $GAME_PYTHON, else python3) is missing.
set -euo pipefail
python=${GAME_PYTHON:-python3}  # the interpreter that has Pillow (the data generator's)
here=$(cd "$(dirname "$0")" && pwd)

if [[ "${1:-}" == "--inside" ]]; then
  source "$here/xvfb_lib.sh"
  xvfb_start "$2" "$4"
  "$python" "$here/xvfb_frame_check.py" "$wid" "$2" "$3" || fail "frame check"
  # Ended and waited for: it may still be writing into the folder that is removed next.
  step "ending the game"
  kill "$pid"
  wait "$pid" || true
  exit 0
fi

source "$here/xvfb_lib.sh"
command -v display >/dev/null || { echo "SKIP: display is missing"; exit 77; }
# A title of its own: the program runs once per user, class and title.
xvfb_game_outside "$0" "$python" "$1" "$2" "${3:-.}" "Frame Check $$"
