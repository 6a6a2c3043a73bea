#!/usr/bin/env bash
# The pointer over the game's real window under a window manager (openbox): pellimo on the sdl
# backend under Xvfb, the pointer on the title bar and then resting on the board while another
# X window takes the focus and gives it back; the system cursor is read through XFixes and the
# window's pixels with import, by xvfb_focus.py.
#   xvfb_focus_test.sh <pellimo executable> <folder of the generated game data> <folder for the screenshots>
# Exits 77 (skipped) when Xvfb, xdotool, import, openbox, Pillow or python3-xlib (in $GAME_PYTHON,
# else python3) is missing.
set -euo pipefail
python=${GAME_PYTHON:-python3}  # the interpreter that has Pillow (the data generator's)
here=$(cd "$(dirname "$0")" && pwd)

if [[ "${1:-}" == "--inside" ]]; then
  work=$2
  shots=$3
  source "$here/xvfb_lib.sh"
  cd "$work"
  xvfb_window_manager "$python"
  # The pointer starts in the screen's corner, off the centred window, so no cursor covers a piece.
  xdotool mousemove 0 0
  step "the pointer at 0, 0"
  xvfb_start "$work" "$4"
  "$python" "$here/xvfb_focus.py" "$wid" "$work" "$shots" || fail "the pointer and the focus"
  xvfb_wait_exit "a click on the exit button"
  echo "ok: exit 0 after a click on EXIT"
  exit 0
fi

source "$here/xvfb_lib.sh"
command -v openbox >/dev/null || { echo "SKIP: openbox is missing"; exit 77; }
"$python" -c 'import Xlib.ext.xfixes' 2>/dev/null || { echo "SKIP: python3-xlib is missing"; exit 77; }
xvfb_game_outside "$0" "$python" "$1" "$2" "${3:-.}" "Pairs Focus $$"
