#!/usr/bin/env bash
# The close that every Xvfb test sends (xvfb_close.py, as a window manager's close button) reaches
# the game even when the X server reads it late: pellimo on the sdl backend under Xvfb, in its frame
# loop, its window closed while the X server is stopped from just before the helper's send until
# the helper has ended or waits on the server (xvfb_close_stopped.py). The game must end by itself
# with status 0. A helper that ended its connection with the message still unread (written, not
# answered) had it dropped by the server, and the game waited for ever.
#   xvfb_close_test.sh <pellimo executable> <folder of the generated game data> <folder for the screenshots>
# Exits 77 (skipped) when Xvfb, xdotool, import, Pillow or python3-xlib (in $GAME_PYTHON, else
# python3) is missing.
set -euo pipefail
python=${GAME_PYTHON:-python3}  # the interpreter that has Pillow (the data generator's)
here=$(cd "$(dirname "$0")" && pwd)

if [[ "${1:-}" == "--inside" ]]; then
  work=$2
  title=$4
  source "$here/xvfb_lib.sh"
  xvfb_server
  xvfb_start "$work" "$title"
  xvfb_wait_drawn
  if ! "$python" "$here/xvfb_close_stopped.py" "$xserver" "$wid"; then
    kill -CONT "$xserver"  # whatever became of the script, the server goes on: fail asks it
    fail "the window could not be asked to close"
  fi
  xvfb_wait_exit "the window was closed while the X server was stopped"
  echo "ok: the game ended with status 0 after a close sent while the X server was stopped"
  exit 0
fi

source "$here/xvfb_lib.sh"
"$python" -c 'import Xlib' 2>/dev/null || { echo "SKIP: python3-xlib is missing"; exit 77; }
# A title of its own: the program runs once per user, class and title.
xvfb_game_outside "$0" "$python" "$1" "$2" "${3:-.}" "Pairs Close $$"
