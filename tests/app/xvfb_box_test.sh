#!/usr/bin/env bash
# The report boxes of the game in real windows, and the process that shows them: pellimo on the sdl
# backend under Xvfb, each box shown from a process started for it ("message box
# --show-message-box") that hands its answer back to the game.
# - variable: the game started with PLATFORM_MESSAGE_BOX_FD=3 in its environment and descriptor 3
#   open (on /dev/null; on a FIFO that never ends) runs as any start does: it shows its window and
#   draws, and a close ends it with status 0. (A game that took itself for a box process ended at
#   once, or waited unseen on the descriptor.)
# - abort: Return on "No game can be dealt" during play (Abort, Retry, Ignore) presses its default
#   button, Abort: the game ends at once with the error's status and writes no configuration. The
#   box shows the buttons the game asked for (a box that lost them would show OK alone, and Return
#   on it would let the game go on).
# - kill: SIGKILL to the game while its box is up ends the box's process and SDL's child of it, and
#   the box leaves the screen.
# - loader: the game started through the dynamic loader, where the program's file names the loader
#   and no box process can answer, shows its boxes from itself (no data folder beside the loader;
#   "Can't create window" with SCR_LX = 100000; the report naming the setting), each answered with
#   Ignore, and ends with status 1, as started without the loader. (A box that no process showed
#   left the game running unseen of its reports.) SIGTERM over such a box ends it, and start-up
#   with status 1.
# - closed: "No game can be dealt" on NEW GAME after a game of one pair was won, its box closed
#   without a button (WM_DELETE_WINDOW, xvfb_close.py): the game goes on as after Ignore, and a
#   close of its window ends it with status 0, the configuration written with the best result of
#   the game won (a box closed so answered Abort, and the game ended at once).
# - wm_closed: under a window manager (openbox), "No game can be dealt" at start-up closed through
#   the window manager (_NET_CLOSE_WINDOW, xvfb_box.py): taken as Ignore, the game shows its window
#   with no game dealt and draws, and a close of its window ends it with status 0, the configuration
#   written.
#   xvfb_box_test.sh <pellimo executable> <folder of the generated game data> <folder for the screenshots>
# $XVFB_BOX_CASES, when set, names the cases to run (a failure stops the script). Exits 77
# (skipped) when Xvfb, xdotool, xwininfo, ImageMagick, readelf, openbox, Pillow or python3-xlib
# (in $GAME_PYTHON, else python3) is missing.
set -euo pipefail
python=${GAME_PYTHON:-python3}  # the interpreter that has Pillow (the data generator's)
here=$(cd "$(dirname "$0")" && pwd)

if [[ "${1:-}" == "--inside" ]]; then
  work=$2
  export ENDING_SHOTS=$3  # where xvfb_ending.py leaves the screenshot of a wait that failed
  title=$4
  source "$here/xvfb_lib.sh"
  cd "$work"
  cp pellimo.cfg shipped.cfg
  cp pieces.txt shipped_pieces.txt
  # The error status of a report answered with Abort: the code of a raised message (-97) as the
  # 8-bit exit status it ends the process with.
  abort_status=$(((-97) & 255))

  # Every wait below is on the program's state (its processes, its windows, its pictures), bounded
  # by XVFB_WAIT seconds; each step goes to the step log that fail shows.

  close_window() {
    "$python" "$here/xvfb_close.py" "$1" || fail "window $1 could not be asked to close"
  }
  # The start time of process $1 (the 22nd field of its stat), with which it is told from a later
  # process given the same id.
  started() {
    local stat fields
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    read -r -a fields <<<"${stat##*) }"
    echo "${fields[19]}"
  }
  # Whether process $1, started at $2, still runs: gone, or ended and not yet reaped (whoever
  # adopts an orphan reaps it when it will), it does not.
  runs() {
    local stat fields
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    read -r -a fields <<<"${stat##*) }"
    [[ ${fields[0]} != Z && ${fields[19]} == "$2" ]]
  }
  # Process $1 and all its descendants, as "pid:start time" words.
  family() {
    local child
    echo "$1:$(started "$1")"
    for child in $(pgrep -P "$1"); do family "$child"; done
  }

  case_variable() {
    local held
    for held in /dev/null fifo; do
      cp shipped_pieces.txt pieces.txt
      if [[ $held == fifo ]]; then
        rm -f held.fifo
        mkfifo held.fifo
        exec 3<>held.fifo  # read and write: a reader of it waits for ever, never at its end
      else
        exec 3</dev/null
      fi
      PLATFORM_MESSAGE_BOX_FD=3 xvfb_launch
      exec 3<&-
      xvfb_running "$title"
      close_window "$wid"
      xvfb_wait_exit "the window was closed"
      written "PLATFORM_MESSAGE_BOX_FD=3, descriptor 3 on $held"
      clean "PLATFORM_MESSAGE_BOX_FD=3, descriptor 3 on $held"
      ok "PLATFORM_MESSAGE_BOX_FD=3, descriptor 3 on $held: the game ran, a close ended it with 0"
    done
    rm -f held.fifo
  }

  case_abort() {
    cp shipped_pieces.txt pieces.txt
    xvfb_launch
    cp pellimo.cfg launched.cfg
    xvfb_running "$title"
    printf '3\r\n' >pieces.txt
    "$python" "$here/xvfb_ending.py" new "$wid" || fail "NEW GAME could not be clicked"
    xvfb_box_up "Error Message"
    "$python" "$here/xvfb_ending.py" shown "$box" || fail "the box was not drawn"
    step "Return to the box"
    xdotool key --window "$box" Return
    xvfb_box_gone "Return"
    xvfb_wait_end "Return on the box"
    [[ $status == "$abort_status" ]] || fail "Return on the report: exit status $status, wanted $abort_status (Abort)"
    cmp -s pellimo.cfg launched.cfg || fail "Return on the report: the configuration was written"
    ok "Return on the report pressed Abort: exit status $status, configuration as it was"
  }

  case_kill() {
    local member processes ended
    printf '3\r\n' >pieces.txt
    xvfb_launch
    xvfb_box_up "Error Message"
    "$python" "$here/xvfb_ending.py" shown "$box" || fail "the box was not drawn"
    processes=$(family "$shower")
    step "the box's processes (id:start): $(echo $processes)"
    step "SIGKILL to the game"
    kill -KILL "$pid"
    step "waiting for the box's processes to end and its window to go"
    end=$((SECONDS + XVFB_WAIT))
    while :; do
      ended=yes
      for member in $processes; do
        runs "${member%%:*}" "${member#*:}" && ended=
      done
      [[ -n $ended ]] && ! xwininfo -id "$box" >/dev/null 2>&1 && break
      ((SECONDS < end)) || {
        ps -o pid,ppid,stat,args -p "$(echo $processes | sed 's/:[0-9]*//g; s/ /,/g')" || true
        fail "the box stayed after SIGKILL to the game: its processes or its window $box still there after $XVFB_WAIT s"
      }
      sleep 0.1
    done
    xvfb_wait_end "SIGKILL"
    ok "SIGKILL to the game ended the box's $(wc -w <<<"$processes") processes and its window"
    cp shipped_pieces.txt pieces.txt
  }

  case_loader() {
    local loader named
    loader=$(readelf -l bin/pellimo | sed -n 's/.*Requesting program interpreter: \(.*\)]$/\1/p')
    [[ -x "$loader" ]] || fail "no dynamic loader found for bin/pellimo (\"$loader\")"
    # The game takes the loader for its program file: it finds no data folder beside it (a report,
    # answered with Ignore, and the game stays in the working folder), and reads the configuration
    # named after it (its name less the last extension, then .cfg).
    named=$(basename "$(readlink -f "$loader")")
    named=${named%.*}.cfg
    { cat shipped.cfg; printf 'SCR_LX = 100000\r\n'; } >"$named"
    GAME_LAUNCHER=$loader xvfb_launch "SCR_LX = 100000"
    for report in "no data folder beside the loader" "Can't create window" "the setting SCR_LX"; do
      xvfb_box_up "Error Message" program
      "$python" "$here/xvfb_ending.py" press "$box" -1 || fail "Ignore could not be pressed"
      xvfb_box_gone "Ignore on the report of $report"
    done
    xvfb_wait_end "Ignore on the setting's report"
    [[ $status == 1 ]] || fail "through the loader, no window, Ignore: exit status $status, wanted 1"
    clean "through the loader"
    ok "through the loader: the reports shown by the program itself, each answered with Ignore; exit status 1"
    # A close signal ends a box the program shows itself as it ends a box process's: that copy of
    # the program ends once the close is asked for.
    GAME_LAUNCHER=$loader xvfb_launch "SCR_LX = 100000"
    xvfb_box_up "Error Message" program
    step "SIGTERM to the game"
    kill -TERM "$pid"
    xvfb_box_gone "SIGTERM"
    xvfb_wait_end "SIGTERM on the box"
    [[ $status == 1 ]] || fail "through the loader, SIGTERM on the box at start-up: exit status $status, wanted 1"
    clean "through the loader, SIGTERM on the box"
    ok "through the loader: SIGTERM ended the box the program showed itself, and start-up with status 1"
    rm "$named"
  }

  case_closed() {
    local earlier points
    earlier=$(sed -n 's/^best_result = \(-\?[0-9]*\)\r$/\1/p' shipped.cfg)
    points=$(sed -n 's/^start_points = \([0-9]*\)\r$/\1/p' shipped.cfg)
    ((points > ${earlier:-0})) || fail "the shipped start_points ($points) do not beat its best_result ($earlier)"
    printf '2\r\n36 500\r\n124 500\r\n' >pieces.txt  # one pair, clear of the victory picture
    xvfb_launch
    xvfb_running "$title"
    "$python" "$here/xvfb_ending.py" win "$wid" || fail "the pair could not be played"
    printf '3\r\n' >pieces.txt
    "$python" "$here/xvfb_ending.py" new "$wid" || fail "NEW GAME could not be clicked"
    xvfb_box_up "Error Message"
    "$python" "$here/xvfb_ending.py" shown "$box" || fail "the box was not drawn"
    close_window "$box"
    xvfb_box_gone "the box's close"
    kill -0 "$pid" 2>/dev/null || { xvfb_wait_end "the box's close"; fail "the game ended with status $status when its box was closed"; }
    close_window "$wid"
    xvfb_wait_end "the window's close"
    [[ $status == 0 ]] || fail "box closed in play, then the window: exit status $status, wanted 0"
    written "box closed in play"
    grep -q $'^best_result = '"$points"$'\r$' pellimo.cfg || fail "box closed in play: the best result $points was not written"
    clean "box closed in play"
    ok "box closed in play: the game went on; the window's close ended it with 0, the best result $points written"
    cp shipped_pieces.txt pieces.txt
  }

  case_wm_closed() {
    xvfb_window_manager "$python"
    printf '3\r\n' >pieces.txt
    xvfb_launch
    xvfb_box_up "Error Message"
    "$python" "$here/xvfb_ending.py" shown "$box" || fail "the box was not drawn"
    "$python" "$here/xvfb_box.py" wm-close "$box" || fail "the window manager could not be asked to close the box"
    xvfb_box_gone "the window manager's close"
    kill -0 "$pid" 2>/dev/null || { xvfb_wait_end "the box's close"; fail "the game ended with status $status when its box was closed"; }
    # As after Ignore: the game starts with no game dealt, in its window.
    xvfb_running "$title"
    close_window "$wid"
    xvfb_wait_exit "the window's close"
    written "box closed by the window manager at start-up"
    clean "box closed by the window manager at start-up"
    ok "box closed by the window manager at start-up: the game went on; the window's close ended it with 0"
    cp shipped_pieces.txt pieces.txt
  }

  # The window manager's case last: the others run without one.
  for name in ${XVFB_BOX_CASES:-variable abort kill loader closed wm_closed}; do
    step "case $name"
    "case_$name"
  done
  exit 0
fi

source "$here/xvfb_lib.sh"
for tool in xwininfo readelf openbox; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
"$python" -c 'import Xlib' 2>/dev/null || { echo "SKIP: python3-xlib is missing"; exit 77; }
# A title of its own: the program runs once per user, class and title.
xvfb_game_outside "$0" "$python" "$1" "$2" "${3:-.}" "Box Check $$"
