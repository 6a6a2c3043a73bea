#!/usr/bin/env bash
# The frame time (FPS_LIMIT, milliseconds a frame) in a real window: pellimo on the sdl backend
# under Xvfb, its report box answered with real X input (xvfb_ending.py), its window closed as a
# window manager's close button does (xvfb_close.py).
# - FPS_LIMIT = 100000, more than a second: a report names the setting and its file (its text read
#   where SIGTERM ends the box and the text goes to the program's output). Answered with Ignore,
#   the game draws its board; closing the window ends it with status 0 and the configuration
#   written, FPS_LIMIT still as the user wrote it.
# - FPS_LIMIT = 1000, a second a frame: closing the window ends the game, and so does SIGTERM,
#   each with status 0 and the configuration written.
#   xvfb_frame_time_test.sh <pellimo executable> <folder of the generated game data> <folder for the screenshots>
# Exits 77 (skipped) when Xvfb, xdotool, xwininfo, ImageMagick, Pillow or python3-xlib (in
# $GAME_PYTHON, else python3) is missing.
set -euo pipefail
python=${GAME_PYTHON:-python3}  # the interpreter that has Pillow (the data generator's)
here=$(cd "$(dirname "$0")" && pwd)

if [[ "${1:-}" == "--inside" ]]; then
  work=$2
  export ENDING_SHOTS=$3  # where xvfb_ending.py leaves the screenshot of a wait that failed
  title=$4
  source "$here/xvfb_lib.sh"
  cd "$work"

  # Every wait below is on the program's state (its process, its windows, its pictures), bounded
  # by XVFB_WAIT seconds; each step goes to the step log that fail shows.

  close_window() {
    "$python" "$here/xvfb_close.py" "$wid" || fail "the window could not be asked to close"
  }
  # Status 0 and the configuration written, with FPS_LIMIT as the user wrote it.
  ended_well() {
    [[ $status == 0 ]] || fail "$1: exit status $status, wanted 0"
    grep -q $'^DATA_DIR = DATA\r$' pellimo.cfg || fail "$1: configuration not written back"
    grep -q $'^FPS_LIMIT = '"$2"$'\r$' pellimo.cfg || fail "$1: FPS_LIMIT is not $2 in the file written"
    echo "ok: $1"
    step "ok: $1"
  }

  xvfb_launch "FPS_LIMIT = 100000"
  xvfb_box_up "Error Message"
  step "SIGTERM to the game"
  kill -s TERM "$pid"
  xvfb_box_gone "SIGTERM"
  xvfb_wait_end "SIGTERM on the box"
  grep -qF "Configuration file 'pellimo.cfg': 'FPS_LIMIT' has the value '100000', which is not a number from 0 to 1000." run.log ||
    fail "FPS_LIMIT = 100000: the report does not name FPS_LIMIT and pellimo.cfg"
  echo "ok: FPS_LIMIT = 100000 reported with its file"
  step "ok: FPS_LIMIT = 100000 reported with its file"

  xvfb_launch "FPS_LIMIT = 100000"
  xvfb_box_up "Error Message"
  "$python" "$here/xvfb_ending.py" press "$box" -1 || fail "Ignore could not be pressed"
  xvfb_box_gone "Ignore on the report of FPS_LIMIT"
  xvfb_running "$title"
  close_window
  xvfb_wait_end "the window was closed"
  ended_well "FPS_LIMIT = 100000, Ignore: the board drawn, the window closed" 100000

  xvfb_launch "FPS_LIMIT = 1000"
  xvfb_running "$title"
  close_window
  xvfb_wait_end "the window was closed"
  ended_well "FPS_LIMIT = 1000: the window closed" 1000

  xvfb_launch "FPS_LIMIT = 1000"
  xvfb_running "$title"
  step "SIGTERM to the game"
  kill -s TERM "$pid"
  xvfb_wait_end "SIGTERM"
  ended_well "FPS_LIMIT = 1000: SIGTERM" 1000
  exit 0
fi

source "$here/xvfb_lib.sh"
command -v xwininfo >/dev/null || { echo "SKIP: xwininfo is missing"; exit 77; }
"$python" -c 'import Xlib' 2>/dev/null || { echo "SKIP: python3-xlib is missing"; exit 77; }
# A title of its own: the program runs once per user, class and title.
xvfb_game_outside "$0" "$python" "$1" "$2" "${3:-.}" "Frame Time Check $$"
