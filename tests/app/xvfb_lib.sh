# Shared by the Xvfb tests: sourced by the half of each test that runs under an X server (and
# by the game's tests before that, for game_folder).
#   game_folder <folder> <pellimo executable> <folder of the generated game data> <title>: lays
#     out the game to run from that folder, its window titled so.
#   xvfb_game_outside <test script> <python> <pellimo executable> <folder of the generated game
#     data> <folder for the screenshots> <title> [Xvfb options]: the half outside the X server;
#     exits 77 (skipped) when Xvfb, xdotool, import or Pillow in <python> is missing, lays out the
#     game in a temporary folder and runs "<test script> --inside <folder> <shots> <title>" under
#     xvfb-run on a 1024x768 screen.
#   xvfb_start <folder> <title>: in that folder, starts ./bin/pellimo on the sdl backend (its
#     output in run.log) and waits for its window titled so to be shown; sets pid and wid.
#   fail <message>: reports, stops the program, shows its output and exits 1.
#   xvfb_wait_exit <what>: waits until the program has ended by itself with status 0.

game_folder() {
  mkdir -p "$1/bin"
  cp "$2" "$1/bin/pellimo"
  ln -s "$3/DATA" "$1/DATA"
  ln -s DATA "$1/data"
  cp "$3/pieces.txt" "$1/pieces.txt"
  { cat "$3/pellimo.cfg"; printf 'WND_NAME = %s\r\n' "$4"; } >"$1/pellimo.cfg"
}

fail() {
  echo "FAIL: $*"
  kill "$pid" 2>/dev/null || true
  cat run.log
  exit 1
}

xvfb_start() {
  cd "$1"
  export ENGINE_BACKEND=sdl SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
  ./bin/pellimo >run.log 2>&1 &
  pid=$!
  wid=
  # The window shown: a renderer may replace the first window it was made for by another of the
  # same title (SDL does for OpenGL) before it is shown, and the first is gone then.
  for _ in $(seq 300); do
    wid=$(xdotool search --onlyvisible --name "^$2\$" 2>/dev/null | head -1) && [[ -n "$wid" ]] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its window appeared"
    sleep 0.1
  done
  fail "no window appeared"
}

xvfb_wait_exit() {
  for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "the program did not end after $1"
  local status=0
  wait "$pid" || status=$?
  [[ $status == 0 ]] || fail "exit status $status"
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
  xvfb-run -a -s "-screen 0 1024x768x24 $options" bash "$script" --inside "$work" "$shots" "$title"
}
