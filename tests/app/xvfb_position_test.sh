#!/usr/bin/env bash
# The stored window position (WINDOW_STORE_POSITION = 1): pellimo on the sdl backend under Xvfb,
# under a window manager (openbox) and without one, its window's place read from the X server by
# xvfb_position.py.
#   xvfb_position_test.sh <pellimo executable> <folder of the generated game data> <folder for the screenshots>
# A window closed without being moved opens where it closed, session after session: its outer
# corner (the frame's, under a window manager) at the stored place, and the same place written
# back. A stored place off the screen opens with the whole window on the screen, and the place it
# opened at is written back and kept by the next session.
# Exits 77 (skipped) when Xvfb, xdotool, import, openbox, Pillow or python3-xlib (in
# $GAME_PYTHON, else python3) is missing.
set -euo pipefail
python=${GAME_PYTHON:-python3}  # the interpreter that has Pillow (the data generator's)
here=$(cd "$(dirname "$0")" && pwd)

# store <x> <y>: the stored place in pellimo.cfg, the switch on.
store() {
  sed -i '/^WINDOW_STORE_POSITION = /d; /^WINDOW_X = /d; /^WINDOW_Y = /d' pellimo.cfg
  printf 'WINDOW_STORE_POSITION = 1\r\nWINDOW_X = %s\r\nWINDOW_Y = %s\r\n' "$1" "$2" >>pellimo.cfg
}

# stored: the place pellimo.cfg holds, "x y".
stored() {
  local x y
  x=$(sed -n 's/^WINDOW_X = \(-\{0,1\}[0-9]*\)\r$/\1/p' pellimo.cfg)
  y=$(sed -n 's/^WINDOW_Y = \(-\{0,1\}[0-9]*\)\r$/\1/p' pellimo.cfg)
  echo "$x $y"
}

# session <what> <xvfb_position.py mode and arguments>: a run of the game closed as a user closes
# it once its window is where the mode says; sets place to the window's outer corner then, "x y",
# and size to its outer size, "width height".
session() {
  local what=$1 out
  shift
  xvfb_start "$work" "$title"
  xvfb_wait_drawn
  out=$("$python" "$here/xvfb_position.py" "$wid" "$@") || fail "$what: the window's place"
  read -r px py sw sh <<<"$(tail -1 <<<"$out")"
  place="$px $py"
  size="$sw $sh"
  xvfb_wait_exit "the window closed ($what)"
}

# unmoved <x> <y> <sessions> <what>: sessions from the stored place, each opening there and
# writing it back unchanged.
unmoved() {
  store "$1" "$2"
  local i
  for ((i = 1; i <= $3; ++i)); do
    session "$4, session $i" at "$1" "$2"
    [[ "$(stored)" == "$1 $2" ]] || fail "$4, session $i: opened at $1 $2, written back as $(stored)"
  done
  echo "ok: $4: $3 sessions at $1,$2, written back unchanged"
}

# brought_back <x> <y> <what>: a place off the screen opens with the whole window on the screen,
# and the place written back holds the whole window on the screen; the next session opens there
# and writes it back unchanged. (What the first session wrote back is judged rather than where
# its window was seen: a window manager may show the window at its first place for a moment before
# it carries out the move to the place brought back.)
brought_back() {
  store "$1" "$2"
  session "$3" inside
  local x y w h
  read -r x y <<<"$(stored)"
  read -r w h <<<"$size"
  ((x >= 0 && y >= 0 && x + w <= screen_w && y + h <= screen_h)) ||
    fail "$3: written back as $x,$y, where the ${w}x$h window is not wholly on the ${screen_w}x$screen_h screen"
  session "$3, the next session" at "$x" "$y"
  [[ "$(stored)" == "$x $y" ]] || fail "$3, the next session: opened at $x $y, written back as $(stored)"
  echo "ok: $3: stored at $1,$2, written back on the screen at $x,$y and opened there again"
}

cases() {
  xdotool mousemove 0 0  # off the windows: no game cursor over the board
  # The board is 800x600: its window fits the 1024x768 screen at 100,50, not at 300,200.
  unmoved 100 50 3 "$1, not moved"
  unmoved 0 0 2 "$1, at the screen's corner"
  brought_back 300 200 "$1, over the right and bottom edges"
  brought_back 99999 50 "$1, off the right side"
  brought_back 100 99999 "$1, off the bottom"
  brought_back 2000 50 "$1, beyond the right side"
  brought_back -99999 -99999 "$1, off the left and the top"
}

if [[ "${1:-}" == "--inside" ]]; then
  work=$2
  title=$4
  source "$here/xvfb_lib.sh"
  cd "$work"
  read -r screen_w screen_h <<<"$(xwininfo -root | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')"
  cases "without a window manager"
  xvfb_window_manager "$python"
  cases "under openbox"
  exit 0
fi

source "$here/xvfb_lib.sh"
command -v openbox >/dev/null || { echo "SKIP: openbox is missing"; exit 77; }
"$python" -c 'import Xlib' 2>/dev/null || { echo "SKIP: python3-xlib is missing"; exit 77; }
xvfb_game_outside "$0" "$python" "$1" "$2" "${3:-.}" "Pairs Position $$"
