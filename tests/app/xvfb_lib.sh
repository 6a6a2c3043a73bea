# Shared by the Xvfb tests: sourced by the half of each test that runs under an X server (and
# by the game's tests before that, for game_folder).
#   game_folder <folder> <pellimo executable> <folder of the generated game data> <title>: lays
#     out the game to run from that folder, its window titled so.
#   xvfb_game_outside <test script> <python> <pellimo executable> <folder of the generated game
#     data> <folder for the screenshots> <title> [Xvfb options]: the half outside the X server;
#     exits 77 (skipped) when Xvfb, xdotool, import or Pillow in <python> is missing, lays out the
#     game in a temporary folder and runs "<test script> --inside <folder> <shots> <title>" under
#     xvfb-run on a 1024x768 screen with a black background (-br; a script that starts its own X
#     server asks for it too).
#   xvfb_start <folder> <title>: in that folder, once the screen is bare (xvfb_bare_screen),
#     starts ./bin/pellimo on the sdl backend (its output in run.log) and waits for its window
#     titled so to be shown; sets pid and wid.
#   xvfb_launch [line ...]: in the current folder, once the screen is bare, starts ./bin/pellimo
#     on the sdl backend (its output in run.log) with the configuration the folder was laid out
#     with (kept as shipped.cfg at the first call) plus the given lines; sets pid, waits for
#     nothing.
#   Both start the program through $GAME_LAUNCHER when it is set: words put before ./bin/pellimo
#     (the dynamic loader, say), which must run the program in their own process, since pid is
#     theirs.
#   xvfb_bare_screen: waits until the screen shows its background alone, one colour: the windows
#     of an earlier session (the program's, its boxes, a window manager's frame around them) are
#     gone from it.
#   xvfb_running <title>: waits until the program ($pid) shows its window titled so and draws in it
#     (xvfb_wait_window, xvfb_wait_drawn): it is in its frame loop.
#   xvfb_wait_window <title>: waits until the program ($pid) shows its window titled so (that
#     process's own); sets wid.
#   xvfb_wait_drawn: waits until the window's client area shows a picture, more than two
#     colours (the game is in its frame loop, its music started). A window that has not drawn yet
#     shows no colour of its own: SDL gives it no background, so it shows what the screen showed
#     there before it came, and, under a window manager, the fill of the frame behind it where it
#     grew after it was shown (the program sizes it to the board once shown): two flat colours at
#     most. The screen there was the black background alone, since the program was started on a
#     bare screen: a picture in the window is this session's, never the last session's still on
#     the screen (the same board at the same place) nor a patterned root (an X server's default
#     background may be a weave of black and white, two colours too). A box the program showed
#     before its window has gone before the window comes: the program goes on only once the box's
#     process has ended, and the X server drops a client's windows on finding its connection
#     closed, before it serves what other clients sent after that.
#   xvfb_titled <title>: the top-level window titled so, if any (found with xwininfo: SDL titles
#     its boxes in UTF-8, which xdotool's search does not read); none while windows come and go
#     too fast for xwininfo to walk them.
#   xvfb_box_up <title> [program]: waits for a box titled so while the program ($pid) runs; sets
#     box, and shower to the process that shows it: a child the program starts for the box ("message
#     box --show-message-box"), or with "program" a copy of the program forked to show it (where no
#     box process could answer). Fails when the program ends first, or when the box is shown by
#     another process than the one expected.
#   xvfb_box_gone <what>: waits until the box is gone after <what>: the process that showed it has
#     ended and its window is off the screen (the next box, shown by another process, may well
#     reuse the window's id).
#   xvfb_wait_end <what>: waits until the program ($pid) has ended by itself; sets status.
#   xvfb_wait_exit <what>: the same, and the status must be 0.
#   step <text>: notes a step the test takes, with the time, in the step log ($XVFB_STEP_LOG,
#     which xvfb_game_outside sets for the half inside and the Python scripts it runs; they note
#     theirs through xvfb_window.step).
#   ok <text>: says a check passed, on the output and in the step log.
#   clean <what>: fails when the program's output (run.log) holds a sanitizer's or the
#     allocator's report.
#   written <what>: fails unless the program wrote its configuration back on its way out (a line
#     the shipped file lacks, DATA_DIR, is then in it).
#   fail <message>: reports, shows the step log, the X server's windows and the program's state
#     (where it is, with gdb when there is one), stops the program, shows its output and exits 1:
#     a failure says what led to it the first time.
#   xvfb_steps <folder>: keeps the step log in that folder (for a test that does not go through
#     xvfb_game_outside).
#   xvfb_server: sets xserver to the process id of the Xvfb that serves $DISPLAY (a test stops it
#     for a while with SIGSTOP).
#   xvfb_window_manager <python>: starts openbox in the current folder (its output in openbox.log,
#     ended with the script) and waits until it manages the screen (xvfb_focus.py).
#
# Every wait here is on the program's state, bounded by XVFB_WAIT seconds (60): a slow, loaded
# machine only takes longer.
XVFB_WAIT=${XVFB_WAIT:-60}

xvfb_steps() {
  export XVFB_STEP_LOG="$1/steps.log"
  : >"$XVFB_STEP_LOG"
}

step() {
  [[ -n "${XVFB_STEP_LOG:-}" ]] && printf '%s %s\n' "$(date +%T.%3N)" "$*" >>"$XVFB_STEP_LOG"
  return 0
}

# The X server's windows: the tree with names and places, or, without xwininfo, xdotool's list.
xvfb_windows() {
  if ! xdotool getmouselocation >/dev/null 2>&1; then
    echo "(no X server answers on ${DISPLAY:-no display})"
  elif command -v xwininfo >/dev/null; then
    xwininfo -root -tree
  else
    local w
    for w in $(xdotool search --name '' 2>/dev/null); do
      echo "$w \"$(xdotool getwindowname "$w" 2>/dev/null)\" $(xdotool getwindowgeometry "$w" 2>/dev/null | tr '\n' ' ')"
    done
  fi
}

game_folder() {
  mkdir -p "$1/bin"
  cp "$2" "$1/bin/pellimo"
  ln -s "$3/DATA" "$1/DATA"
  ln -s DATA "$1/data"
  cp "$3/pieces.txt" "$1/pieces.txt"
  { cat "$3/pellimo.cfg"; printf 'WND_NAME = %s\r\n' "$4"; } >"$1/pellimo.cfg"
}

ok() {
  echo "ok: $*"
  step "ok: $*"
}

clean() {
  ! grep -E "ERROR: (Address|Leak)Sanitizer|runtime error:|malloc_consolidate|malloc\(\)|double free|corrupted" \
    run.log >/dev/null || fail "$1: a sanitizer or allocator report"
}

written() {
  grep -q $'^DATA_DIR = DATA\r$' pellimo.cfg || fail "$1: configuration not written back"
}

fail() {
  echo "FAIL: $*"
  step "FAIL: $*"
  echo "--- steps (${XVFB_STEP_LOG:-none kept})"
  [[ -n "${XVFB_STEP_LOG:-}" && -f "$XVFB_STEP_LOG" ]] && cat "$XVFB_STEP_LOG"
  echo "--- windows"
  xvfb_windows 2>&1 || true
  echo "--- the program"
  if [[ -n "${pid:-}" ]]; then
    ps -o pid,stat,etime,time,args -p "$pid" 2>/dev/null || echo "$pid has ended"
    if command -v gdb >/dev/null && kill -0 "$pid" 2>/dev/null; then
      echo "--- where it is (its threads, and the main thread's calls)"
      gdb -p "$pid" -batch -ex "info threads" -ex "thread 1" -ex "bt 30" 2>&1 | grep -E '^[ *] *[0-9]+ +Thread|^#' || true
      local child
      for child in $(pgrep -P "$pid"); do
        echo "--- its child $child (a box's process), where it is"
        gdb -p "$child" -batch -ex "thread apply all bt 30" 2>&1 | grep -E '^Thread|^#' || true
      done
    fi
    kill "$pid" 2>/dev/null || true
  fi
  echo "--- its output"
  cat run.log 2>/dev/null || true
  exit 1
}

# The start both share: once the screen is bare, ./bin/pellimo of the current folder on the sdl
# backend (its output in run.log); sets pid. <note> ends the step's text.
xvfb_exec() {
  xvfb_bare_screen
  export ENGINE_BACKEND=sdl SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
  ${GAME_LAUNCHER:-} ./bin/pellimo >run.log 2>&1 &
  pid=$!
  step "started the game (process $pid)${GAME_LAUNCHER:+ through $GAME_LAUNCHER}$1"
}

xvfb_start() {
  cd "$1"
  xvfb_exec ""
  xvfb_wait_window "$2"
}

xvfb_launch() {
  [[ -f shipped.cfg ]] || cp pellimo.cfg shipped.cfg
  { cat shipped.cfg; printf '%s\r\n' "$@"; } >pellimo.cfg
  mkdir -p run
  export XDG_RUNTIME_DIR="$PWD/run"
  xvfb_exec "${*:+ with: $*}"
}

xvfb_running() {
  xvfb_wait_window "$1"
  xvfb_wait_drawn
}

xvfb_wait_window() {
  step "waiting for the window \"$1\""
  wid=
  # The window shown: a renderer may replace the first window it was made for by another of the
  # same title (SDL does for OpenGL) before it is shown, and the first is gone then. And this
  # program's (its _NET_WM_PID): the window of the session before, of the same title, may still
  # be shown for a while after that program ended, while a loaded X server catches up.
  local end=$((SECONDS + XVFB_WAIT))
  while ((SECONDS < end)); do
    wid=$(xdotool search --all --onlyvisible --pid "$pid" --name "^$1\$" 2>/dev/null | head -1) || true
    if [[ -n "$wid" ]]; then
      step "its window $wid is shown"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its window appeared"
    sleep 0.1
  done
  fail "no window appeared within ${XVFB_WAIT} s"
}

xvfb_bare_screen() {
  step "waiting for a bare screen: its background alone"
  local end=$((SECONDS + XVFB_WAIT)) colours
  while ((SECONDS < end)); do
    colours=$(import -window root -format '%k' info: 2>/dev/null) || colours=
    if [[ $colours == 1 ]]; then
      step "the screen shows its background alone"
      return 0
    fi
    sleep 0.1
  done
  fail "the screen still showed more than its background after ${XVFB_WAIT} s"
}

xvfb_wait_drawn() {
  step "waiting for a picture in window $wid"
  local end=$((SECONDS + XVFB_WAIT)) colours
  while ((SECONDS < end)); do
    # import takes the window's own area: the client's, without the frame around it.
    colours=$(import -window "$wid" -format '%k' info: 2>/dev/null) || colours=0
    if ((colours > 2)); then
      step "the window shows a picture ($colours colours)"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || fail "the program ended before it drew"
    sleep 0.1
  done
  fail "the window showed no picture within ${XVFB_WAIT} s"
}

xvfb_titled() {
  # xwininfo fails when a window goes while it walks the tree: then no window is named, and the
  # caller, which polls, looks again.
  local tree
  tree=$(xwininfo -root -tree 2>/dev/null) || return 0
  awk -v title="\"$1\":" 'index($0, title) { print $1; exit }' <<<"$tree"
}

xvfb_box_up() {
  step "waiting for the box \"$1\"${2:+ shown by the $2}"
  box=
  local end=$((SECONDS + XVFB_WAIT)) wanted="message box --show-message-box " what="a box process" shown
  if [[ ${2:-} == program ]]; then
    # A copy of the program has the program's command line.
    wanted=$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline") || true
    what="a copy of the program ($wanted)"
  fi
  while ((SECONDS < end)); do
    box=$(xvfb_titled "$1")
    shower=$(pgrep -P "$pid" | head -1) || true
    if [[ -n "$box" && -n "$shower" ]]; then
      step "the box \"$1\" is up: window $box, shown by process $shower"
      # Unless no box process could answer: from a process started for the box, not a copy of the
      # program forked while its other threads ran (such a copy can wait for ever on a lock one of
      # them held).
      shown=$(tr '\0' ' ' 2>/dev/null <"/proc/$shower/cmdline") || true
      [[ -n "$wanted" && "$shown" == "$wanted" ]] || fail "the box is shown by process $shower, \"$shown\", not $what"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || fail "the program ended without the box \"$1\""
    sleep 0.1
  done
  fail "no box \"$1\" appeared within $XVFB_WAIT s"
}

xvfb_box_gone() {
  step "waiting for the box to go after $1"
  local end=$((SECONDS + XVFB_WAIT)) next
  while ((SECONDS < end)); do
    if ! kill -0 "$shower" 2>/dev/null; then
      # And its window off the screen: gone, or its id already another process's box (ids are
      # handed out again only once the server has dropped the ended process's windows).
      next=$(pgrep -P "$pid" | head -1) || true
      if ! xwininfo -id "$box" >/dev/null 2>&1 || [[ -n "$next" && "$next" != "$shower" ]]; then
        step "the box is gone"
        return 0
      fi
    fi
    sleep 0.1
  done
  fail "the box stayed up $XVFB_WAIT s after $1"
}

xvfb_wait_end() {
  step "waiting for the program to end after $1"
  local end=$((SECONDS + XVFB_WAIT))
  while ((SECONDS < end)) && kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "the program did not end within ${XVFB_WAIT} s after $1"
  status=0
  wait "$pid" || status=$?
  step "the program ended with status $status"
}

xvfb_wait_exit() {
  xvfb_wait_end "$1"
  [[ $status == 0 ]] || fail "exit status $status"
}

xvfb_server() {
  local n=${DISPLAY#*:} p locked
  n=${n%%.*}
  xserver=
  # The server writes its process id into the display's lock file; without one, the Xvfb whose
  # arguments name the display. Either way a live Xvfb: one that ended may linger unreaped.
  locked=$(tr -dc 0-9 <"/tmp/.X$n-lock" 2>/dev/null) || locked=
  for p in $locked $(pgrep -x Xvfb); do
    [[ "$(cat "/proc/$p/comm" 2>/dev/null)" == Xvfb ]] || continue
    [[ "$(awk '{ print $3 }' "/proc/$p/stat" 2>/dev/null)" != Z ]] || continue
    if [[ $p == "$locked" ]] || tr '\0' '\n' <"/proc/$p/cmdline" 2>/dev/null | grep -qx ":$n"; then
      xserver=$p
      step "the X server of $DISPLAY is process $xserver"
      return 0
    fi
  done
  fail "no Xvfb process serves $DISPLAY"
}

xvfb_window_manager() {
  openbox --sm-disable >openbox.log 2>&1 &
  wm=$!
  trap 'kill "$wm" 2>/dev/null || true' EXIT
  step "started openbox (process $wm)"
  "$1" "$(dirname "${BASH_SOURCE[0]}")/xvfb_focus.py" --window-manager || { cat openbox.log; fail "no window manager came up"; }
}

xvfb_game_outside() {
  local script=$1 python=$2 exe=$3 data shots title=$6 options=${7:-}
  data=$(cd "$4" && pwd)
  shots=$(cd "$5" && pwd)
  for tool in xvfb-run xdotool import "$python"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
  done
  "$python" -c 'import PIL' 2>/dev/null || { echo "SKIP: Pillow is missing"; exit 77; }
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  game_folder "$work" "$exe" "$data" "$title"
  xvfb_steps "$work"
  step "starting an X server for $(basename "$script")"
  # -noreset: an X server resets when its last client leaves, and refuses (resets) the clients
  # connecting meanwhile. Between two sessions of the game only the test's own short-lived tools
  # are connected, so a game starting then could find no display for a moment; a desktop's server
  # never resets under a running session. (What a tool sets, as the pointer's place, stays too.)
  # -br: a black background (see xvfb_wait_drawn).
  xvfb-run -a -s "-screen 0 1024x768x24 -noreset -br $options" bash "$script" --inside "$work" "$shots" "$title"
}
