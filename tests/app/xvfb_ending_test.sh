#!/usr/bin/env bash
# How the game ends, in a real window with its report boxes shown: pellimo on the sdl backend under
# Xvfb, its boxes answered with real X input (xdotool; the buttons found on the box's pixels by
# xvfb_ending.py), SIGINT and SIGTERM sent while the game runs and while a box is up.
# - A background that cannot be read: the box, answered, and status 1; also when the box is ended
#   by SIGTERM. The sound and the music end in order on the way out: no sanitizer report.
# - No window ("Can't create window", SCR_LX = 100000): after Ignore the program ends with a
#   failure instead of running on unseen, and the next start runs; SIGINT on the box ends it too.
# - A display that cannot be set up (SCR_LX = 0): its reports at start-up, each answered with
#   Ignore, and then the end with a failure, not a report every frame.
# - SIGINT and SIGTERM on the running game: the end that closing the window gives, status 0 and
#   the configuration written.
#   xvfb_ending_test.sh <pellimo executable> <folder of the generated game data> <folder for the screenshots>
# Exits 77 (skipped) when Xvfb, xdotool, ImageMagick or Pillow (in $GAME_PYTHON, else python3) is missing.
set -euo pipefail
python=${GAME_PYTHON:-python3}  # the interpreter that has Pillow (the data generator's)
here=$(cd "$(dirname "$0")" && pwd)

if [[ "${1:-}" == "--inside" ]]; then
  work=$2
  title=$4
  source "$here/xvfb_lib.sh"
  cd "$work"
  # A data folder of its own, whose background the cases spoil.
  generated=$(readlink -f DATA)
  rm DATA
  cp -R "$generated" DATA
  cp pellimo.cfg shipped.cfg
  mkdir -p run
  export ENGINE_BACKEND=sdl SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR="$work/run"

  # Starts the game with the shipped configuration plus the given lines.
  launch() {
    { cat shipped.cfg; printf '%s\r\n' "$@"; } >pellimo.cfg
    ./bin/pellimo >run.log 2>&1 &
    pid=$!
  }
  # The top-level window titled $1, if any (SDL titles its boxes in UTF-8, which xdotool's search
  # does not read).
  titled() { xwininfo -root -tree | awk -v title="\"$1\":" 'index($0, title) { print $1; exit }'; }
  # Waits for a box titled $1 while the program runs; sets box, and shower to the process that
  # shows it (SDL shows a box from a child process). Fails when the program ends first, or after
  # a minute.
  box_up() {
    box=
    for _ in $(seq 600); do
      box=$(titled "$1")
      shower=$(pgrep -P "$pid" | head -1) || true
      [[ -n "$box" && -n "$shower" ]] && return 0
      kill -0 "$pid" 2>/dev/null || fail "the program ended without the box \"$1\""
      sleep 0.1
    done
    fail "no box \"$1\" appeared"
  }
  # Waits until the box is gone: the process that showed it has ended (the next box, shown by
  # another process, may well reuse the window's id).
  box_gone() {
    for _ in $(seq 600); do kill -0 "$shower" 2>/dev/null || return 0; sleep 0.1; done
    fail "the box stayed up after $1"
  }
  # Waits for the program to end by itself; sets status.
  ended() {
    for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && fail "the program did not end after $1"
    status=0
    wait "$pid" || status=$?
  }
  clean() {
    ! grep -E "ERROR: (Address|Leak)Sanitizer|runtime error:|malloc_consolidate|malloc\(\)|double free|corrupted" \
      run.log >/dev/null || fail "$1: a sanitizer or allocator report"
  }
  # The game's window shows its frames: it is in its frame loop.
  running() {
    wait_window
    "$python" "$here/xvfb_ending.py" drawn "$wid" || fail "the game drew nothing"
  }
  wait_window() {
    wid=
    for _ in $(seq 600); do
      wid=$(xdotool search --name "^$title\$" 2>/dev/null | head -1) && [[ -n "$wid" ]] && return 0
      kill -0 "$pid" 2>/dev/null || fail "the program ended before its window appeared"
      sleep 0.1
    done
    fail "no window appeared"
  }
  written() {
    grep -q $'^DATA_DIR = DATA\r$' pellimo.cfg || fail "$1: configuration not written back"
  }

  cp DATA/bkg1_1.jpg bkg.jpg
  head -c $(($(stat -c %s bkg.jpg) / 2)) bkg.jpg >DATA/bkg1_1.jpg

  launch
  box_up "tavol::io::Failure"
  xdotool key --window "$box" Return
  box_gone "Return"
  ended "the box was answered"
  [[ $status == 1 ]] || fail "background cut, box answered: exit status $status, wanted 1"
  clean "background cut, box answered"
  echo "ok: background cut: the box answered with Return, exit status 1"

  launch
  box_up "tavol::io::Failure"
  kill -TERM "$pid"
  box_gone "SIGTERM"
  ended "SIGTERM on the box"
  [[ $status == 1 ]] || fail "background cut, SIGTERM on the box: exit status $status, wanted 1"
  clean "background cut, SIGTERM on the box"
  echo "ok: background cut: SIGTERM ended the box, exit status 1"
  cp bkg.jpg DATA/bkg1_1.jpg

  launch "SCR_LX = 100000"
  box_up "Error Message"
  "$python" "$here/xvfb_ending.py" press "$box" -1 || fail "Ignore could not be pressed"
  ended "Ignore on \"Can't create window\""
  [[ $status == 1 ]] || fail "no window, Ignore: exit status $status, wanted 1"
  echo "ok: no window, Ignore: exit status 1"
  # It held the single-instance lock no longer: the next start runs, and SIGINT ends it.
  launch
  running
  kill -INT "$pid"
  ended "SIGINT"
  [[ $status == 0 ]] || fail "SIGINT on the game: exit status $status, wanted 0"
  written "SIGINT on the game"
  clean "SIGINT on the game"
  echo "ok: the next start ran; SIGINT ended it with 0, configuration written"

  launch "SCR_LX = 100000"
  box_up "Error Message"
  kill -INT "$pid"
  box_gone "SIGINT"
  ended "SIGINT on the box"
  [[ $status != 0 ]] || fail "no window, SIGINT on the box: exit status 0"
  grep -q "Can't create window" run.log || fail "no window, SIGINT on the box: the box's text was not kept"
  echo "ok: no window: SIGINT ended the box, exit status $status"

  launch "SCR_LX = 0"
  boxes=0
  while kill -0 "$pid" 2>/dev/null; do
    box=$(titled "Error Message")
    shower=$(pgrep -P "$pid" | head -1) || true
    if [[ -n "$box" && -n "$shower" ]]; then
      ((++boxes <= 5)) || fail "display not set up: a fifth box; the program keeps reporting"
      "$python" "$here/xvfb_ending.py" press "$box" -1 || fail "Ignore could not be pressed"
      box_gone "Ignore"
    fi
    sleep 0.1
  done
  ended "the display's reports"
  [[ $status != 0 ]] || fail "display not set up: exit status 0"
  ((boxes >= 1)) || fail "display not set up: no report"
  echo "ok: display not set up: $boxes reports answered with Ignore, then exit status $status"

  launch
  running
  kill -TERM "$pid"
  ended "SIGTERM"
  [[ $status == 0 ]] || fail "SIGTERM on the game: exit status $status, wanted 0"
  written "SIGTERM on the game"
  clean "SIGTERM on the game"
  echo "ok: SIGTERM ended the game with 0, configuration written"
  exit 0
fi

source "$here/xvfb_lib.sh"
command -v xwininfo >/dev/null || { echo "SKIP: xwininfo is missing"; exit 77; }
# A title of its own: the program runs once per user, class and title.
xvfb_game_outside "$0" "$python" "$1" "$2" "${3:-.}" "Ending Check $$"
