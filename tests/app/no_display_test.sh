#!/usr/bin/env bash
# The game started on the sdl backend where there is no display (no DISPLAY, no WAYLAND_DISPLAY,
# as over ssh): its window would be one nobody sees, so creating it fails; the program says so on
# its error output (there is no message box to show either) and ends by itself with a non-zero
# status instead of running unseen. SDL's windowless drivers still serve when asked for by name.
#   no_display_test.sh <pellimo executable> <folder of the generated game data>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$1
data=$(cd "$2" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$here/xvfb_lib.sh"
title="Pairs Headless $$"
game_folder "$work" "$exe" "$data" "$title"
cd "$work"

# Runs the game with no display and the given extra environment; the program is stopped after
# a minute at most, which counts as a hang. Sets status and leaves its output in run.log.
run() {
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ENGINE_BACKEND=sdl SDL_AUDIODRIVER=dummy \
    XDG_RUNTIME_DIR="$work" "$@" timeout -s KILL 60 ./bin/pellimo >run.log 2>&1 || status=$?
}
fail() {
  echo "FAIL: $*"
  cat run.log
  exit 1
}

run
[[ $status != 137 ]] || fail "the program was still running after a minute"
[[ $status != 0 ]] || fail "exit status 0"
grep -q "Can't create window" run.log || fail "no word of the failed window"
echo "ok: no display, exit status $status with its message"

# Asked for by name, the offscreen driver gives a window: start-up goes on to the game, whose
# first deal reports the odd layout (on the error output again) and ends there.
printf '3 1 1 2 2 3 3\n' >pieces.txt
for driver in offscreen dummy; do
  run SDL_VIDEODRIVER="$driver"
  [[ $status != 137 ]] || fail "$driver: the program was still running after a minute"
  grep -q "Can't create window" run.log && fail "$driver: the window was refused although asked for"
  grep -q "the piece count 3 is odd" run.log || fail "$driver: start-up did not reach the game"
  echo "ok: $driver asked for by name, the game started"
done
