#!/usr/bin/env bash
# The game started with descriptors 0, 1 and 2 closed (`<&- >&- 2>&-`, as some launchers and
# services start a program), its sound on ALSA as a player without a sound card has it: it runs,
# draws, finds 0, 1 and 2 open on /dev/null, and ends with status 0 when its window is closed.
# Closed, they were taken by the game's lock file and its X connections, and ALSA's complaint
# about the missing card, written to descriptor 2, went into an X connection: the game waited for
# ever on an answer in its first frame, and no signal ended it.
# ALSA is pointed at a configuration naming a card no machine has, so it complains whether or not
# this machine has a sound card; a first session, with its output kept, shows that it does.
#   xvfb_closed_descriptors_test.sh <pellimo executable> <folder of the generated game data> <folder for the screenshots>
# Exits 77 (skipped) when Xvfb, xdotool, import, Pillow or python3-xlib (in $GAME_PYTHON, else
# python3) is missing, or when ALSA says nothing (the game found no ALSA to open).
set -euo pipefail
python=${GAME_PYTHON:-python3}  # the interpreter that has Pillow (the data generator's)
here=$(cd "$(dirname "$0")" && pwd)

if [[ "${1:-}" == "--inside" ]]; then
  work=$2
  title=$4
  source "$here/xvfb_lib.sh"
  cd "$work"
  mkdir -p run
  export XDG_RUNTIME_DIR="$PWD/run"
  printf '%s\n' 'pcm.!default { type hw card "PellimoNoSuchCard" }' \
                'ctl.!default { type hw card "PellimoNoSuchCard" }' >alsa.conf
  export ENGINE_BACKEND=sdl SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=alsa ALSA_CONFIG_PATH="$PWD/alsa.conf"
  # A game that is stuck ignores the TERM that fail sends.
  trap 'kill -KILL "${pid:-}" 2>/dev/null || true' EXIT

  # With its output kept: ALSA complains on descriptor 2.
  xvfb_bare_screen
  ./bin/pellimo >run.log 2>&1 &
  pid=$!
  step "started the game (process $pid), its output kept"
  xvfb_running "$title"
  "$python" "$here/xvfb_close.py" "$wid" || fail "the window could not be asked to close"
  xvfb_wait_exit "its window was closed"
  mv run.log alsa.log
  if ! grep -q '^ALSA lib' alsa.log; then
    echo "SKIP: ALSA said nothing on the game's error output:"
    cat alsa.log
    exit 77
  fi
  step "ALSA complained: $(grep -m1 '^ALSA lib' alsa.log)"

  # With 0, 1 and 2 closed.
  xvfb_bare_screen
  ./bin/pellimo <&- >&- 2>&- &
  pid=$!
  step "started the game (process $pid) with 0, 1 and 2 closed"
  xvfb_running "$title"
  for fd in 0 1 2; do
    target=$(readlink "/proc/$pid/fd/$fd") || target="closed"
    [[ $target == /dev/null ]] || fail "descriptor $fd of the game is $target, not /dev/null"
  done
  step "its descriptors 0, 1 and 2 are open on /dev/null"
  "$python" "$here/xvfb_close.py" "$wid" || fail "the window could not be asked to close"
  xvfb_wait_exit "its window was closed"
  echo "ok: started with 0, 1 and 2 closed and ALSA complaining, the game drew, had them on /dev/null and ended with 0"
  exit 0
fi

source "$here/xvfb_lib.sh"
"$python" -c 'import Xlib' 2>/dev/null || { echo "SKIP: python3-xlib is missing"; exit 77; }
# A title of its own: the program runs once per user, class and title.
xvfb_game_outside "$0" "$python" "$1" "$2" "${3:-.}" "Pairs Closed Descriptors $$"
