#!/usr/bin/env bash
# The pointer in a real window: pellimo on the sdl backend under Xvfb, started with the pointer
# already over where its window will be, then clicked with `xdotool click` (press and release at
# once) on a piece, on NEW GAME and on EXIT; the window's pixels are read by xvfb_pointer.py.
# The game's cursor must start under the pointer; the game must deal again and end by itself.
#   xvfb_pointer_test.sh <pellimo executable> <folder of the generated game data> <folder for the screenshots>
# Exits 77 (skipped) when Xvfb, xdotool, import or Pillow (in $GAME_PYTHON, else python3) is missing.
set -euo pipefail
python=${GAME_PYTHON:-python3}  # the interpreter that has Pillow (the data generator's)
here=$(cd "$(dirname "$0")" && pwd)
# Where the pointer waits: over the centred window, clear of the pieces, numbers and buttons.
pointer=(700 450)

if [[ "${1:-}" == "--inside" ]]; then
  work=$2
  shots=$3
  source "$here/xvfb_lib.sh"
  xdotool mousemove "${pointer[@]}"
  step "the pointer at ${pointer[*]}"
  xvfb_start "$work" "$4"
  "$python" "$here/xvfb_pointer.py" "$wid" "$work" "$shots" "${pointer[@]}" || fail "pointer"
  xvfb_wait_exit "a quick click on the exit button"
  echo "ok: exit 0 after a quick click on EXIT"
  exit 0
fi

source "$here/xvfb_lib.sh"
xvfb_game_outside "$0" "$python" "$1" "$2" "${3:-.}" "Pairs Pointer $$"
