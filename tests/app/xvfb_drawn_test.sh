#!/usr/bin/env bash
# What xvfb_wait_drawn takes for a drawn window: pellimo on the sdl backend under Xvfb, stopped on
# entering its first SDL_RenderPresent (first_present_stop, preloaded into it), so that its window
# is shown at the board's size and not drawn into. Without a window manager that window shows the
# black background; under openbox also the frame's fill, where the window grew after it was shown.
# Either way xvfb_wait_drawn must not take it for drawn, and must fail saying that no picture came;
# once the game goes on (SIGCONT), it must take the board the game draws.
#   xvfb_drawn_test.sh <pellimo executable> <folder of the generated game data> <folder for the
#     screenshots> <first_present_stop library>
# Leaves the stopped game's window in <folder for the screenshots>/xvfb_drawn_<case>.png.
# Exits 77 (skipped) when Xvfb, xdotool, xwininfo, import, openbox, Pillow or python3-xlib (in
# $GAME_PYTHON, else python3) is missing.
set -euo pipefail
python=${GAME_PYTHON:-python3}  # the interpreter that has Pillow (the data generator's)
here=$(cd "$(dirname "$0")" && pwd)

# stopped_fail <message>: fail, with the game let go on first, so that it ends when fail stops it.
stopped_fail() {
  kill -CONT "$pid" 2>/dev/null || true
  fail "$@"
}

# wait_stopped: waits until the game ($pid) has stopped itself before its first frame.
wait_stopped() {
  step "waiting for the game to stop before its first frame"
  local end=$((SECONDS + XVFB_WAIT)) state
  while ((SECONDS < end)); do
    state=$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null) || state=
    if [[ $state == T ]]; then
      step "the game is stopped"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || fail "the game ended before its first frame"
    sleep 0.1
  done
  stopped_fail "the game did not stop before its first frame within $XVFB_WAIT s"
}

# wait_sized: waits until the window ($wid) has the board's size and, under a window manager, its
# frame around it has grown to hold it: the window as it is when the game first draws.
wait_sized() {
  step "waiting for window $wid at ${board_w}x$board_h in a parent that holds it"
  local end=$((SECONDS + XVFB_WAIT)) size parent outer ow oh
  while ((SECONDS < end)); do
    size=$(xwininfo -id "$wid" 2>/dev/null | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }') || size=
    parent=$(xwininfo -children -id "$wid" 2>/dev/null | awk '/Parent window id:/ { print $4 }') || parent=
    outer=$(xwininfo -id "$parent" 2>/dev/null | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }') || outer=
    read -r ow oh <<<"${outer:-0 0}"
    if [[ $size == "$board_w $board_h" ]] && ((ow >= board_w && oh >= board_h)); then
      step "window $wid is ${board_w}x$board_h in its parent $parent of ${ow}x$oh"
      return 0
    fi
    sleep 0.1
  done
  stopped_fail "window $wid was not ${board_w}x$board_h in a parent that holds it within $XVFB_WAIT s (it is $size, its parent $outer)"
}

# stopped_then_drawn <what> <name>: a session of the game stopped before its first frame, judged
# by xvfb_wait_drawn while stopped and after it goes on; the stopped window shot as <name>.
stopped_then_drawn() {
  local what=$1 out status=0
  xvfb_start "$work" "$title"
  wait_stopped
  wait_sized
  import -window "$wid" "$shots/xvfb_drawn_$2.png" || stopped_fail "$what: no shot of the stopped window"
  # A short wait is enough: the stopped game changes nothing in its window. Run apart, with a fail
  # of its own that leaves the game stopped.
  out=$(
    XVFB_WAIT=3
    fail() {
      echo "FAIL: $*"
      exit 1
    }
    xvfb_wait_drawn
  ) || status=$?
  kill -CONT "$pid"
  step "the game goes on"
  ((status != 0)) || fail "$what: the window of the game stopped before its first frame was taken for drawn"
  [[ $out == *"the window showed no picture within"* ]] ||
    fail "$what: the wait on the stopped game's window failed otherwise than for want of a picture: $out"
  echo "ok: $what: the window of the game stopped before its first frame is not taken for drawn"
  step "ok: $what: not drawn while stopped"
  xvfb_wait_drawn
  "$python" "$here/xvfb_close.py" "$wid" || fail "$what: the window could not be asked to close"
  xvfb_wait_exit "the window closed ($what)"
  echo "ok: $what: once the game goes on, its window is taken for drawn"
}

if [[ "${1:-}" == "--inside" ]]; then
  work=$2
  shots=$3
  title=$4
  source "$here/xvfb_lib.sh"
  cd "$work"
  board_w=$(sed -n 's/^SCR_LX = \([0-9]*\)\r$/\1/p' pellimo.cfg)
  board_h=$(sed -n 's/^SCR_LY = \([0-9]*\)\r$/\1/p' pellimo.cfg)
  [[ -n $board_w && -n $board_h ]] || fail "no board size (SCR_LX, SCR_LY) in pellimo.cfg"
  # The game runs with the library preloaded, in the process that xvfb_exec started (its pid).
  export GAME_LAUNCHER="env LD_PRELOAD=$FIRST_PRESENT_STOP"
  stopped_then_drawn "without a window manager" bare
  xvfb_window_manager "$python"
  stopped_then_drawn "under openbox" openbox
  exit 0
fi

source "$here/xvfb_lib.sh"
for tool in xwininfo openbox; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
"$python" -c 'import Xlib' 2>/dev/null || { echo "SKIP: python3-xlib is missing"; exit 77; }
export FIRST_PRESENT_STOP=$4
[[ -f $FIRST_PRESENT_STOP ]] || { echo "FAIL: no library $FIRST_PRESENT_STOP"; exit 1; }
xvfb_game_outside "$0" "$python" "$1" "$2" "${3:-.}" "Pairs Drawn $$"
