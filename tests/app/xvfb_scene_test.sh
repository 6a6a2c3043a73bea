#!/usr/bin/env bash
# The real window path: the shell with its test scene on the sdl backend under Xvfb, driven by
# real X input (xdotool), its window read back with ImageMagick's import.
#   xvfb_scene_test.sh <scene_demo executable> <folder for the screenshots>
# Exits 77 (skipped) when xvfb-run, xdotool or ImageMagick is missing.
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
  # expect <x> <y> <r> <g> <b> <what>: the window shows that colour there, once the program has
  # drawn it (a busy machine may take a while); the last screenshot stays in shot.png.
  expect() {
    local got shots=0 end=$((SECONDS + XVFB_WAIT))
    step "waiting: $6: ($1,$2) = $3 $4 $5"
    while ((SECONDS < end)); do
      import -window "$wid" shot.png
      got=$(pixel shot.png "$1" "$2")
      ((++shots))
      if near "$got" "$3" "$4" "$5"; then
        step "ok after $shots screenshots: $6"
        echo "ok: $6 ($1,$2) = $got"
        return 0
      fi
      sleep 0.25
    done
    fail "$6: pixel ($1,$2) is $got after $shots screenshots, wanted $3 $4 $5"
  }
  geometry() { eval "$(xdotool getwindowgeometry --shell "$wid")"; }
  # wait_size <width> <height>: the window takes that size
  wait_size() {
    local end=$((SECONDS + XVFB_WAIT))
    step "waiting for the window at $1x$2"
    while ((SECONDS < end)); do
      geometry
      if [[ $WIDTH == "$1" && $HEIGHT == "$2" ]]; then
        step "the window is ${WIDTH}x${HEIGHT}+$X+$Y"
        return 0
      fi
      sleep 0.25
    done
    fail "window is ${WIDTH}x${HEIGHT}+$X+$Y, wanted $1x$2"
  }
  # act <xdotool arguments>: an input sent to the X server, a step of the log
  act() {
    step "xdotool $*"
    xdotool "$@"
  }

  wait_size 640 480
  expect 37 101 255 0 0 "red patch"
  expect 133 101 0 255 0 "green patch"
  expect 229 101 0 0 255 "blue patch"
  expect 352 101 128 128 128 "grey ramp, drawn by the software blitters"
  expect 5 470 0 0 132 "background"

  # A real click: the game marks the spot.
  geometry
  act mousemove $((X + 200)) $((Y + 150)) click 1
  expect 200 150 255 0 255 "click marker"
  cp shot.png "$shots/xvfb_scene_window.png"

  # Alt+Enter: full screen over the whole 1024x768 desktop, the 640x480 picture scaled by 1.6. The
  # key goes to the window with the focus: the window's, once the server says so.
  act windowfocus "$wid"
  focus_end=$((SECONDS + XVFB_WAIT))
  until [[ "$(xdotool getwindowfocus 2>/dev/null)" == "$wid" ]]; do
    ((SECONDS < focus_end)) || fail "the window did not take the focus"
    sleep 0.1
  done
  step "the window has the focus"
  act key alt+Return
  wait_size 1024 768
  [[ $X == 0 && $Y == 0 ]] || fail "full screen window at $X,$Y"
  expect 59 161 255 0 0 "red patch, scaled"
  expect 320 240 255 0 255 "click marker, scaled"
  act mousemove 560 480 click 1  # board pixel (350, 300)
  expect 560 480 255 0 255 "click in full screen, at board pixel (350, 300)"
  cp shot.png "$shots/xvfb_scene_fullscreen.png"

  # And back: a window again, and a complete frame in it.
  act key alt+Return
  wait_size 640 480
  expect 37 101 255 0 0 "red patch after the round trip"
  expect 229 101 0 0 255 "blue patch after the round trip"
  expect 350 300 255 0 255 "second marker after the round trip"
  expect 5 470 0 0 132 "background after the round trip"

  act key Escape
  xvfb_wait_exit "Escape"
  grep -q $'^FULL_SCREEN = 0\r$' pellimo.cfg || fail "configuration not written back"
  echo "ok: exit 0, configuration written"
  exit 0
fi

exe=$1
shots=${2:-.}
for tool in xvfb-run xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
source "$here/xvfb_lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
xvfb_steps "$work"
mkdir -p "$work/DATA" "$work/bin"
cp "$exe" "$work/bin/pellimo"
# A title of its own: the program runs once per user, class and title, and other runs of this
# test (another build tree, another job) may be under way.
title="Scene Check $$"
printf 'ENABLE_ALT_ENTER = 1\r\nWND_NAME = %s\r\n' "$title" >"$work/pellimo.cfg"
# -noreset and -br (a black background) as xvfb_game_outside asks for them: see xvfb_lib.sh.
xvfb-run -a -s "-screen 0 1024x768x24 -noreset -br" bash "$0" --inside "$work" "$(cd "$shots" && pwd)" "$title"
