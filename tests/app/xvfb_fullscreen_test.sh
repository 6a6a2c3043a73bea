#!/usr/bin/env bash
# Full screen under a window manager (openbox) on a screen larger than the board: pellimo on the
# sdl backend under Xvfb, switched by Alt+Enter and started in full screen; the screen and the
# window are read by xvfb_fullscreen.py.
#   xvfb_fullscreen_test.sh <pellimo executable> <folder of the generated game data> <folder for the screenshots>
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
  printf 'ENABLE_ALT_ENTER = 1\r\n' >>pellimo.cfg

  # Started in a window, switched to full screen and back.
  xdotool mousemove 0 0  # off the window: no cursor on the board the game shows in it
  xvfb_start "$work" "$4"
  "$python" "$here/xvfb_fullscreen.py" "$wid" "$work" "$shots" windowed || fail "Alt+Enter from a window"
  xvfb_wait_exit "a click on EXIT after full screen"
  grep -q $'^FULL_SCREEN = 0\r$' pellimo.cfg || fail "the window's mode not written back"
  echo "ok: exit 0 after full screen and back, FULL_SCREEN = 0 written back"

  # Started in full screen, and back to a window.
  sed -i 's/^FULL_SCREEN = 0\r$/FULL_SCREEN = 1\r/' pellimo.cfg
  xvfb_start "$work" "$4"
  "$python" "$here/xvfb_fullscreen.py" "$wid" "$work" "$shots" started || fail "started in full screen"
  xvfb_wait_exit "a click on EXIT after starting in full screen"
  grep -q $'^FULL_SCREEN = 0\r$' pellimo.cfg || fail "the window's mode not written back"
  echo "ok: exit 0 after starting in full screen and going back to a window"
  exit 0
fi

source "$here/xvfb_lib.sh"
command -v xwininfo >/dev/null || { echo "SKIP: xwininfo is missing"; exit 77; }
command -v openbox >/dev/null || { echo "SKIP: openbox is missing"; exit 77; }
"$python" -c 'import Xlib' 2>/dev/null || { echo "SKIP: python3-xlib is missing"; exit 77; }
# A screen larger than the board and of other proportions (the later -screen wins).
xvfb_game_outside "$0" "$python" "$1" "$2" "${3:-.}" "Pairs Full Screen $$" "-screen 0 1280x1024x24"
