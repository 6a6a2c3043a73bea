#!/usr/bin/env bash
# The game's CPU against a plain SDL2 program, side by side in real windows: pellimo and
# present_ref (which uploads and presents a whole 800 x 600 16-bit frame every 16 ms) run at
# once, each under its own Xvfb server and pinned to its own core with taskset. After a settling
# time, the CPU time of each process (user + system, all threads, from /proc/<pid>/stat) is taken
# over the same seconds; the ratio game / reference is printed (below 1: the game uses less).
#   idle: the pointer off the board;  play: a click on a piece every 150 ms (xdotool).
#
#   bench/idle_cpu.sh [--build DIR] [--seconds N] [--runs N] [--modes "idle play"] [--cores A,B]
# DIR is a release build tree (default build/release); pellimo, present_ref and the game data
# are built there first when missing. Needs Xvfb, xdotool and taskset.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$root/build/release
seconds=20
runs=3
modes="idle play"
cores=6,7
settle=3
while (($#)); do
  case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --modes) modes=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
IFS=, read -r gameCore refCore <<<"$cores"
for tool in Xvfb xdotool taskset; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
done

game_exe=$build/game/pellimo
ref_exe=$build/bench/present_ref
if [[ ! -x $game_exe || ! -x $ref_exe || ! -f $build/game/game_data.stamp ]]; then
  cmake --build "$build" -j 4 --target pellimo present_ref game_data
fi

source "$root/tests/app/xvfb_lib.sh"  # game_folder
work=$(mktemp -d)
servers=()
procs=()
cleanup() {
  local p
  for p in "${procs[@]}" "${servers[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# start_server <name>: an Xvfb server on a free display; sets display and appends its pid.
start_server() {
  local fifo=$work/$1.displayfd
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
  servers+=($!)
  for _ in $(seq 600); do [[ -s $fifo ]] && break; sleep 0.05; done  # a loaded machine is slow
  display=:$(head -1 "$fifo")
  [[ $display != : ]] || { echo "Xvfb did not start" >&2; exit 1; }
}

# wait_window <display> <title> <pid>: sets wid once the window is mapped.
wait_window() {
  for _ in $(seq 300); do
    wid=$(DISPLAY=$1 xdotool search --onlyvisible --name "^$2\$" 2>/dev/null | head -1) && [[ -n $wid ]] && return 0
    kill -0 "$3" 2>/dev/null || { echo "$2 ended before its window appeared" >&2; exit 1; }
    sleep 0.1
  done
  echo "no window $2" >&2
  exit 1
}

# CPU ticks (user + system) of a process, all threads.
ticks() {
  local stat
  stat=$(<"/proc/$1/stat")
  stat=${stat##*) }
  read -r -a f <<<"$stat"
  echo $((f[11] + f[12]))  # utime, stime: fields 14 and 15 of the whole line
}

# clicker <display> <window> <game folder>: clicks the pieces in turn, one every 150 ms.
clicker() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(DISPLAY=$1 xdotool getwindowgeometry --shell "$2")"
  local -a pos
  read -r -a pos <<<"$(tr -s '\r\n' '  ' <"$3/pieces.txt")"
  local count=${pos[0]} j=0
  while :; do
    DISPLAY=$1 xdotool mousemove $((X + pos[1 + 2 * j] + 32)) $((Y + pos[2 + 2 * j] + 32)) click 1
    j=$(((j + 7) % count))  # a stride, so that clicks mix matches and mismatches
    sleep 0.15
  done
}

hz=$(getconf CLK_TCK)
printf '%-5s %3s  %8s  %8s  %6s\n' mode run "game %" "ref %" ratio
for mode in $modes; do
  for run in $(seq "$runs"); do
    start_server game; gameDisplay=$display
    start_server ref; refDisplay=$display
    folder=$work/game-$mode-$run
    title="Idle CPU $$ $mode $run"
    game_folder "$folder" "$game_exe" "$build/game" "$title"
    (cd "$folder" && DISPLAY=$gameDisplay ENGINE_BACKEND=sdl SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy \
      exec taskset -c "$gameCore" ./bin/pellimo >run.log 2>&1) &
    gamePid=$!
    procs+=("$gamePid")
    DISPLAY=$refDisplay taskset -c "$refCore" "$ref_exe" "Reference $$" >/dev/null 2>&1 &
    refPid=$!
    procs+=("$refPid")
    wait_window "$gameDisplay" "$title" "$gamePid"; gameWid=$wid
    wait_window "$refDisplay" "Reference $$" "$refPid"
    # The pointer off the board (the desktop is larger than the window), or clicking pieces.
    DISPLAY=$gameDisplay xdotool mousemove 1020 760
    clickPid=
    if [[ $mode == play ]]; then
      clicker "$gameDisplay" "$gameWid" "$folder" 2>/dev/null &  # its last click may meet the server gone
      clickPid=$!
      procs+=("$clickPid")
    fi
    sleep "$settle"
    g0=$(ticks "$gamePid"); r0=$(ticks "$refPid")
    sleep "$seconds"
    g1=$(ticks "$gamePid"); r1=$(ticks "$refPid")
    [[ -n $clickPid ]] && kill "$clickPid" 2>/dev/null
    kill "$gamePid" "$refPid" "${servers[@]}" 2>/dev/null || true
    wait "$gamePid" "$refPid" "${servers[@]}" 2>/dev/null || true
    procs=()
    servers=()
    awk -v m="$mode" -v r="$run" -v g=$((g1 - g0)) -v f=$((r1 - r0)) -v s="$seconds" -v hz="$hz" 'BEGIN {
      printf "%-5s %3d  %8.1f  %8.1f  %6.3f\n", m, r, 100 * g / hz / s, 100 * f / hz / s, f ? g / f : 0 }'
  done
done
