#!/usr/bin/env bash
# How the game ends, in a real window with its report boxes shown: pellimo on the sdl backend under
# Xvfb, its boxes answered with real X input (xdotool; the buttons found on the box's pixels by
# xvfb_ending.py), SIGINT and SIGTERM sent while the game runs and while a box is up.
# - A background that cannot be read: the box, answered, and status 1; also when the box is ended
#   by SIGTERM. The sound and the music end in order on the way out: no sanitizer report.
# - No window ("Can't create window", SCR_LX = 100000): after Ignore, the report that names the
#   setting and its file; then the program ends with a failure instead of running on unseen, and
#   the next start runs; SIGINT on the box ends it with status 1 too.
# - A display that cannot be set up (SCR_LX = 0): its reports at start-up, each answered with
#   Ignore, and then the end with a failure, not a report every frame.
# - SIGINT and SIGTERM on the running game: the end that closing the window gives, status 0 and
#   the configuration written.
# - SIGINT and SIGTERM over a report box: at start-up (a picture that cannot be read, "Data error";
#   a layout that cannot be dealt, "No game can be dealt") the end of a start-up that failed,
#   status 1 and the configuration left as it was; during play ("No game can be dealt" on NEW
#   GAME after a game was won, the layout spoilt meanwhile) the end that closing the window gives,
#   status 0 and the configuration written with the best result of the game won.
#   xvfb_ending_test.sh <pellimo executable> <folder of the generated game data> <folder for the screenshots>
# Exits 77 (skipped) when Xvfb, xdotool, ImageMagick or Pillow (in $GAME_PYTHON, else python3) is missing.
set -euo pipefail
python=${GAME_PYTHON:-python3}  # the interpreter that has Pillow (the data generator's)
here=$(cd "$(dirname "$0")" && pwd)

if [[ "${1:-}" == "--inside" ]]; then
  work=$2
  export ENDING_SHOTS=$3  # where xvfb_ending.py leaves the screenshot of a wait that failed
  title=$4
  source "$here/xvfb_lib.sh"
  cd "$work"
  # A data folder of its own, whose pictures the cases spoil.
  generated=$(readlink -f DATA)
  rm DATA
  cp -R "$generated" DATA
  cp pellimo.cfg shipped.cfg
  cp pieces.txt shipped_pieces.txt

  # Every wait below is on the program's state (its process, its windows, its pictures), bounded
  # by XVFB_WAIT seconds; each step goes to the step log that fail shows.

  # Sends SIG<name> while the report box is up; waits until the box and the program have ended.
  signal_over_box() {
    xvfb_box_up "Error Message"
    send "$1"
    xvfb_box_gone "SIG$1"
    xvfb_wait_end "SIG$1 on the box"
  }
  # Sends the signal SIG$1 to the game.
  send() {
    step "SIG$1 to the game"
    kill -s "$1" "$pid"
  }

  cp DATA/bkg1_1.jpg bkg.jpg
  head -c $(($(stat -c %s bkg.jpg) / 2)) bkg.jpg >DATA/bkg1_1.jpg

  xvfb_launch
  xvfb_box_up "tavol::io::Failure"
  "$python" "$here/xvfb_ending.py" shown "$box" || fail "the box was not drawn"
  step "Return to the box"
  xdotool key --window "$box" Return
  xvfb_box_gone "Return"
  xvfb_wait_end "the box was answered"
  [[ $status == 1 ]] || fail "background cut, box answered: exit status $status, wanted 1"
  clean "background cut, box answered"
  ok "background cut: the box answered with Return, exit status 1"

  xvfb_launch
  xvfb_box_up "tavol::io::Failure"
  send TERM
  xvfb_box_gone "SIGTERM"
  xvfb_wait_end "SIGTERM on the box"
  [[ $status == 1 ]] || fail "background cut, SIGTERM on the box: exit status $status, wanted 1"
  clean "background cut, SIGTERM on the box"
  ok "background cut: SIGTERM ended the box, exit status 1"
  cp bkg.jpg DATA/bkg1_1.jpg

  xvfb_launch "SCR_LX = 100000"
  xvfb_box_up "Error Message"
  "$python" "$here/xvfb_ending.py" press "$box" -1 || fail "Ignore could not be pressed"
  xvfb_box_gone "Ignore on \"Can't create window\""
  # Then the setting that no display can have, named with its file (its text is read below,
  # where a signal ends the boxes and their texts go to the program's output).
  xvfb_box_up "Error Message"
  "$python" "$here/xvfb_ending.py" press "$box" -1 || fail "Ignore could not be pressed"
  xvfb_wait_end "Ignore on the setting's report"
  [[ $status == 1 ]] || fail "no window, Ignore: exit status $status, wanted 1"
  ok "no window, Ignore: the setting named, exit status 1"
  # It held the single-instance lock no longer: the next start runs, and SIGINT ends it.
  xvfb_launch
  xvfb_running "$title"
  send INT
  xvfb_wait_end "SIGINT"
  [[ $status == 0 ]] || fail "SIGINT on the game: exit status $status, wanted 0"
  written "SIGINT on the game"
  clean "SIGINT on the game"
  ok "the next start ran; SIGINT ended it with 0, configuration written"

  xvfb_launch "SCR_LX = 100000"
  signal_over_box INT
  [[ $status == 1 ]] || fail "no window, SIGINT on the box: exit status $status, wanted 1"
  grep -q "Can't create window" run.log || fail "no window, SIGINT on the box: the box's text was not kept"
  grep -qF "Configuration file 'pellimo.cfg': 'SCR_LX' has the value '100000', which is not a number from 1 to 16384." run.log ||
    fail "no window: no report names SCR_LX and pellimo.cfg after \"Can't create window\""
  ok "no window: SIGINT ended the box, exit status 1"

  xvfb_launch "SCR_LX = 0"
  boxes=0
  # Each report is answered as it comes, until the program ends: it may not go on for more than
  # XVFB_WAIT seconds without a report or its end.
  end=$((SECONDS + XVFB_WAIT))
  while kill -0 "$pid" 2>/dev/null; do
    ((SECONDS < end)) || fail "display not set up: neither a report nor the end within $XVFB_WAIT s"
    box=$(xvfb_titled "Error Message")
    shower=$(pgrep -P "$pid" | head -1) || true
    if [[ -n "$box" && -n "$shower" ]]; then
      ((++boxes <= 5)) || fail "display not set up: a fifth box; the program keeps reporting"
      step "report $boxes is up: window $box, shown by process $shower"
      "$python" "$here/xvfb_ending.py" press "$box" -1 || fail "Ignore could not be pressed"
      xvfb_box_gone "Ignore"
      end=$((SECONDS + XVFB_WAIT))
    fi
    sleep 0.1
  done
  xvfb_wait_end "the display's reports"
  [[ $status != 0 ]] || fail "display not set up: exit status 0"
  ((boxes >= 1)) || fail "display not set up: no report"
  ok "display not set up: $boxes reports answered with Ignore, then exit status $status"

  xvfb_launch
  xvfb_running "$title"
  send TERM
  xvfb_wait_end "SIGTERM"
  [[ $status == 0 ]] || fail "SIGTERM on the game: exit status $status, wanted 0"
  written "SIGTERM on the game"
  clean "SIGTERM on the game"
  ok "SIGTERM ended the game with 0, configuration written"

  # A signal over a report box at start-up: nothing was played, start-up failed.
  cp DATA/cursor.bmp cursor.bmp
  for signal in INT TERM; do
    for spoilt in picture layout; do
      case $spoilt in
        picture) head -c 300 cursor.bmp >DATA/cursor.bmp; said="Data error ('DATA/cursor.bmp')" ;;
        layout) printf '3\r\n' >pieces.txt; said="No game can be dealt" ;;
      esac
      xvfb_launch
      cp pellimo.cfg launched.cfg
      signal_over_box "$signal"
      what="$spoilt spoilt, SIG$signal on the box at start-up"
      [[ $status == 1 ]] || fail "$what: exit status $status, wanted 1"
      grep -qF "$said" run.log || fail "$what: the box was not \"$said\""
      cmp -s pellimo.cfg launched.cfg || fail "$what: the configuration was changed"
      clean "$what"
      ok "$what: exit status 1, configuration as it was"
      cp cursor.bmp DATA/cursor.bmp
      cp shipped_pieces.txt pieces.txt
    done
  done

  # A signal over "No game can be dealt" during play: a game of one pair is won, the layout is
  # spoilt under the running game and NEW GAME deals from it.
  earlier=$(sed -n 's/^best_result = \(-\?[0-9]*\)\r$/\1/p' shipped.cfg)
  points=$(sed -n 's/^start_points = \([0-9]*\)\r$/\1/p' shipped.cfg)
  ((points > ${earlier:-0})) || fail "the shipped start_points ($points) do not beat its best_result ($earlier)"
  for signal in INT TERM; do
    printf '2\r\n36 500\r\n124 500\r\n' >pieces.txt  # one pair, clear of the victory picture
    xvfb_launch
    xvfb_running "$title"
    "$python" "$here/xvfb_ending.py" win "$wid" || fail "the pair could not be played"
    printf '3\r\n' >pieces.txt
    "$python" "$here/xvfb_ending.py" new "$wid" || fail "NEW GAME could not be clicked"
    signal_over_box "$signal"
    what="no game dealt in play, SIG$signal on the box"
    [[ $status == 0 ]] || fail "$what: exit status $status, wanted 0"
    grep -qF "No game can be dealt" run.log || fail "$what: the box was not \"No game can be dealt\""
    written "$what"
    grep -q $'^best_result = '"$points"$'\r$' pellimo.cfg || fail "$what: the best result $points was not written"
    clean "$what"
    ok "$what: exit status 0, configuration written with the best result $points"
  done
  cp shipped_pieces.txt pieces.txt
  exit 0
fi

source "$here/xvfb_lib.sh"
command -v xwininfo >/dev/null || { echo "SKIP: xwininfo is missing"; exit 77; }
# A title of its own: the program runs once per user, class and title.
xvfb_game_outside "$0" "$python" "$1" "$2" "${3:-.}" "Ending Check $$"
