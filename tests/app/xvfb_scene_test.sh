#!/usr/bin/env bash
# The real window path: the shell with its test scene on the sdl backend under Xvfb, driven by
# real X input (xdotool), its window read back with ImageMagick's import.
#   xvfb_scene_test.sh <scene_demo executable> <folder for the screenshots>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [[ "${1:-}" == "--inside" ]]; then
  work=$2
  shots=$3
  source "$here/xvfb_lib.sh"
  xvfb_start "$work" "$4"

  # pixel <image> <x> <y>: "r g b" of one pixel
  pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)] %[fx:int(255*p{$2,$3}.g)] %[fx:int(255*p{$2,$3}.b)]" info:; }
  # near <"r g b"> <r> <g> <b>: each channel within 8
  near() {
    read -r r g b <<<"$1"
    ((r - $2 <= 8 && $2 - r <= 8 && g - $3 <= 8 && $3 - g <= 8 && b - $4 <= 8 && $4 - b <= 8))
  }
  # expect <x> <y> <r> <g> <b> <what>: the window shows that colour there, within a few seconds
  # (a busy machine may take a while to draw); the last screenshot stays in shot.png.
  expect() {
    local got
    for _ in $(seq 60); do
      import -window "$wid" shot.png
      got=$(pixel shot.png "$1" "$2")
      if near "$got" "$3" "$4" "$5"; then
        echo "ok: $6 ($1,$2) = $got"
        return 0
      fi
      sleep 0.25
    done
    fail "$6: pixel ($1,$2) is $got, wanted $3 $4 $5"
  }
  geometry() { eval "$(xdotool getwindowgeometry --shell "$wid")"; }
  # wait_size <width> <height>: the window takes that size within a few seconds
  wait_size() {
    for _ in $(seq 60); do
      geometry
      [[ $WIDTH == "$1" && $HEIGHT == "$2" ]] && return 0
      sleep 0.25
    done
    fail "window is ${WIDTH}x${HEIGHT}+$X+$Y, wanted $1x$2"
  }

  wait_size 640 480
  expect 37 101 255 0 0 "red patch"
  expect 133 101 0 255 0 "green patch"
  expect 229 101 0 0 255 "blue patch"
  expect 352 101 128 128 128 "grey ramp, drawn by the software blitters"
  expect 5 470 0 0 132 "background"

  # A real click: the game marks the spot.
  geometry
  xdotool mousemove $((X + 200)) $((Y + 150)) click 1
  expect 200 150 255 0 255 "click marker"
  cp shot.png "$shots/xvfb_scene_window.png"

  # Alt+Enter: full screen over the whole 1024x768 desktop, the 640x480 picture scaled by 1.6.
  xdotool windowfocus "$wid"
  sleep 0.2
  xdotool key alt+Return
  wait_size 1024 768
  [[ $X == 0 && $Y == 0 ]] || fail "full screen window at $X,$Y"
  expect 59 161 255 0 0 "red patch, scaled"
  expect 320 240 255 0 255 "click marker, scaled"
  xdotool mousemove 560 480 click 1  # board pixel (350, 300)
  expect 560 480 255 0 255 "click in full screen, at board pixel (350, 300)"
  cp shot.png "$shots/xvfb_scene_fullscreen.png"

  # And back: a window again, and a complete frame in it.
  xdotool key alt+Return
  wait_size 640 480
  expect 37 101 255 0 0 "red patch after the round trip"
  expect 229 101 0 0 255 "blue patch after the round trip"
  expect 350 300 255 0 255 "second marker after the round trip"
  expect 5 470 0 0 132 "background after the round trip"

  xdotool key Escape
  xvfb_wait_exit "Escape"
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
# A title of its own: the program runs once per user, class and title, and other runs of this
# test (another build tree, another job) may be under way.
title="Scene Check $$"
printf 'ENABLE_ALT_ENTER = 1\r\nWND_NAME = %s\r\n' "$title" >"$work/pellimo.cfg"
xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --inside "$work" "$(cd "$shots" && pwd)" "$title"
