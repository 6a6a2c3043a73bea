#!/usr/bin/env bash
# The real window path: the shell with its test scene on the sdl backend under Xvfb, driven by
# real X input (xdotool), its window read back with ImageMagick's import.
#   xvfb_scene_test.sh <scene_demo executable> <folder for the screenshots>
set -euo pipefail

if [[ "${1:-}" == "--inside" ]]; then
  work=$2
  shots=$3
  cd "$work"
  export ENGINE_BACKEND=sdl SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
  ./bin/pellimo >run.log 2>&1 &
  pid=$!
  fail() {
    echo "FAIL: $*"
    kill "$pid" 2>/dev/null || true
    cat run.log
    exit 1
  }
  wid=
  for _ in $(seq 200); do
    wid=$(xdotool search --name '^Scene Check$' 2>/dev/null | head -1) && [[ -n "$wid" ]] && break
    sleep 0.1
  done
  [[ -n "$wid" ]] || fail "no window appeared"
  sleep 1

  # pixel <image> <x> <y>: "r g b" of one pixel
  pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)] %[fx:int(255*p{$2,$3}.g)] %[fx:int(255*p{$2,$3}.b)]" info:; }
  # expect <image> <x> <y> <r> <g> <b> <what>: each channel within 8 of the expected value
  expect() {
    local got
    got=$(pixel "$1" "$2" "$3")
    read -r r g b <<<"$got"
    for pair in "$r:$4" "$g:$5" "$b:$6"; do
      local have=${pair%%:*} want=${pair##*:}
      ((have - want <= 8 && want - have <= 8)) || fail "$7: pixel ($2,$3) is $got, wanted $4 $5 $6"
    done
    echo "ok: $7 ($2,$3) = $got"
  }
  geometry() { eval "$(xdotool getwindowgeometry --shell "$wid")"; }
  shoot() { import -window "$wid" "$1"; }

  geometry
  [[ $WIDTH == 640 && $HEIGHT == 480 ]] || fail "window client is ${WIDTH}x${HEIGHT}, wanted 640x480"
  shoot window.png
  expect window.png 37 101 255 0 0 "red patch"
  expect window.png 133 101 0 255 0 "green patch"
  expect window.png 229 101 0 0 255 "blue patch"
  expect window.png 352 101 128 128 128 "grey ramp, drawn by the software blitters"
  expect window.png 5 470 0 0 132 "background"

  # A real click: the game marks the spot.
  xdotool mousemove $((X + 200)) $((Y + 150)) click 1
  sleep 0.7
  shoot clicked.png
  expect clicked.png 200 150 255 0 255 "click marker"
  cp clicked.png "$shots/xvfb_scene_window.png"

  # Alt+Enter: full screen over the whole 1024x768 desktop, the 640x480 picture scaled by 1.6.
  xdotool windowfocus "$wid"
  sleep 0.2
  xdotool key alt+Return
  sleep 1
  geometry
  [[ $WIDTH == 1024 && $HEIGHT == 768 && $X == 0 && $Y == 0 ]] || fail "full screen is ${WIDTH}x${HEIGHT}+$X+$Y"
  shoot full.png
  expect full.png 59 161 255 0 0 "red patch, scaled"
  expect full.png 320 240 255 0 255 "click marker, scaled"
  xdotool mousemove 560 480 click 1  # board pixel (350, 300)
  sleep 0.7
  shoot full2.png
  expect full2.png 560 480 255 0 255 "click in full screen, at board pixel (350, 300)"
  cp full2.png "$shots/xvfb_scene_fullscreen.png"

  # And back: a window again, and a complete frame in it.
  xdotool key alt+Return
  sleep 1
  geometry
  [[ $WIDTH == 640 && $HEIGHT == 480 ]] || fail "back in a window: ${WIDTH}x${HEIGHT}"
  shoot back.png
  expect back.png 37 101 255 0 0 "red patch after the round trip"
  expect back.png 229 101 0 0 255 "blue patch after the round trip"
  expect back.png 350 300 255 0 255 "second marker after the round trip"
  expect back.png 5 470 0 0 132 "background after the round trip"

  xdotool key Escape
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  status=0
  wait "$pid" || status=$?
  [[ $status == 0 ]] || fail "exit status $status"
  grep -q $'^FULL_SCREEN = 0\r$' pellimo.cfg || fail "configuration not written back"
  echo "ok: exit 0, configuration written"
  exit 0
fi

exe=$1
shots=${2:-.}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/DATA" "$work/bin"
cp "$exe" "$work/bin/pellimo"
printf 'ENABLE_ALT_ENTER = 1\r\nWND_NAME = Scene Check\r\n' >"$work/pellimo.cfg"
xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --inside "$work" "$(cd "$shots" && pwd)"
