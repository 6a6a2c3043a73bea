#!/usr/bin/env bash
# How the real program ends where there is no display to show its report boxes: the sdl backend
# on SDL's offscreen video driver and dummy audio driver, so that the sound device's mixing thread
# and the music's threads run as in play. A box that cannot be shown puts its text on the error
# output and is answered by its default button.
# - A background picture that cannot be read (cut short, empty, missing) is reported, and the
#   program ends with that path's status 1; its sound and music end in order on the way out: no
#   crash, and in a sanitizer build no report.
# - SIGINT and SIGTERM end the game as closing its window does, on the sdl and on the headless
#   backend: status 0 and the configuration written back.
#   ending_test.sh <pellimo executable> <folder of the generated game data>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$1
data=$(cd "$2" && pwd)
ls /usr/share/sounds/sf2/*.sf2 >/dev/null 2>&1 || { echo "FAIL: no General MIDI soundfont: no music would play"; exit 1; }

work=$(mktemp -d)
pid=
trap '[[ -n "$pid" ]] && kill -9 "$pid" 2>/dev/null; rm -rf "$work"' EXIT
source "$here/xvfb_lib.sh"
title="Pairs Ending $$"

fail() {
  echo "FAIL: $*"
  [[ -n "$pid" ]] && kill -9 "$pid" 2>/dev/null
  cat "$work/game/run.log" 2>/dev/null
  exit 1
}

# A fresh game folder with a data folder of its own, a copy of the generated one.
lay_out() {
  rm -rf "$work/game" "$work/run"
  game_folder "$work/game" "$exe" "$data" "$title"
  rm "$work/game/DATA"
  cp -R "$data/DATA" "$work/game/DATA"
  mkdir "$work/run"
}

# Starts the game in the background with the given backend; its output goes to run.log.
start() {
  (cd "$work/game" && exec env -u DISPLAY -u WAYLAND_DISPLAY ENGINE_BACKEND="$1" SDL_VIDEODRIVER=offscreen \
    SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR="$work/run" ./bin/pellimo >run.log 2>&1) &
  pid=$!
}

# Waits (a minute at most) until the game has ended by itself; sets status.
wait_end() {
  for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "the program was still running after a minute ($1)"
  status=0
  wait "$pid" || status=$?
  pid=
}

no_sanitizer_report() {
  ! grep -E "ERROR: (Address|Leak)Sanitizer|runtime error:|malloc_consolidate|malloc\(\)|double free|corrupted" "$work/game/run.log" >/dev/null ||
    fail "$1: a sanitizer or allocator report"
}

# A background that cannot be read: the report, then status 1, with the music playing meanwhile.
real="$data/DATA/bkg1_1.jpg"
for kind in cut empty missing; do
  lay_out
  rm "$work/game/DATA/bkg1_1.jpg"
  case $kind in
    cut) head -c $(($(stat -c %s "$real") / 2)) "$real" >"$work/game/DATA/bkg1_1.jpg" ;;
    empty) : >"$work/game/DATA/bkg1_1.jpg" ;;
    missing) ;;
  esac
  start sdl
  wait_end "background $kind"
  [[ $status == 1 ]] || fail "background $kind: exit status $status, wanted 1"
  grep -q "bkg1_1.jpg" "$work/game/run.log" || fail "background $kind: no report of the picture"
  no_sanitizer_report "background $kind"
  echo "ok: background $kind: reported, exit status 1, no sanitizer report"
done

# The close signals: sent once the program holds its single-instance lock (its start-up is under
# way or done; a signal before the window waits for it).
for backend in sdl headless; do
  for signal in INT TERM; do
    lay_out
    start "$backend"
    for _ in $(seq 600); do compgen -G "$work/run/pairs-*.lock" >/dev/null && break; sleep 0.1; done
    compgen -G "$work/run/pairs-*.lock" >/dev/null || fail "$backend: the program never took its lock"
    kill -s "$signal" "$pid"
    wait_end "$backend, SIG$signal"
    [[ $status == 0 ]] || fail "$backend, SIG$signal: exit status $status, wanted 0"
    grep -q $'^DATA_DIR = DATA\r$' "$work/game/pellimo.cfg" || fail "$backend, SIG$signal: configuration not written back"
    no_sanitizer_report "$backend, SIG$signal"
    echo "ok: $backend, SIG$signal: exit status 0, configuration written"
  done
done
