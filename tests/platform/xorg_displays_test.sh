#!/usr/bin/env bash
# The sdl backend's list of displays on a desktop of two monitors: an Xorg server of the test's
# own on the dummy video driver, laid out by xorg_two_displays.conf (RandR outputs placed side by
# side), read through SDL's x11 driver by displays_check. Each display in SDL's order, with its
# bounds and its work area: first with no work area published (each display's work area is all
# of it), then with a work area on the root window, as a window manager publishes one (SDL gives
# each display the part of it on that display).
#   xorg_displays_test.sh <displays_check executable>
# Exits 77 (skipped) when Xorg, its dummy driver or xprop is missing, or when the server does not
# start here (no console it can use, not allowed to run).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
check=$1
wait_limit=${XVFB_WAIT:-60}
skip() {
  echo "SKIP: $*"
  exit 77
}
command -v Xorg >/dev/null || skip "Xorg is missing (package xserver-xorg-core)"
[[ -e /usr/lib/xorg/modules/drivers/dummy_drv.so ]] ||
  skip "Xorg's dummy video driver is missing (package xserver-xorg-video-dummy)"
command -v xprop >/dev/null || skip "xprop is missing (package x11-utils)"

work=$(mktemp -d)
xpid=
# The server ends with the script, however the script ends: asked first, then killed.
stop_server() {
  if [[ -n "$xpid" ]] && kill -0 "$xpid" 2>/dev/null; then
    kill "$xpid" 2>/dev/null || true
    local end=$((SECONDS + wait_limit))
    while ((SECONDS < end)) && kill -0 "$xpid" 2>/dev/null; do sleep 0.1; done
    kill -9 "$xpid" 2>/dev/null || true
    wait "$xpid" 2>/dev/null || true
  fi
  xpid=
}
trap 'stop_server; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP
xorg_log() {
  echo "--- the server's log: its errors and warnings, and the outputs"
  grep -E '\((EE|WW)\)|DUMMY' "$work/xorg.log" 2>/dev/null | grep -v 'default mode' | tail -40 || true
}

# The machine's own configuration folder (/etc/X11/xorg.conf.d) is left out for one of the
# test's that sets nothing (a folder with no file in it is not taken, hence a comment alone).
mkdir "$work/conf.d"
echo "# nothing beside the test's layout" >"$work/conf.d/empty.conf"
# On the first free display, which the server writes once it is ready. No console of its own:
# -sharevts -novtswitch leave the active one as it is, and -keeptty keeps the server in this
# script's session, so that whatever ends the test's processes ends it too. No input devices.
Xorg -displayfd 3 -noreset -nolisten tcp -keeptty -sharevts -novtswitch \
  -config "$here/xorg_two_displays.conf" -configdir "$work/conf.d" -logfile "$work/xorg.log" \
  3>"$work/display" </dev/null >"$work/xorg.out" 2>&1 &
xpid=$!
end=$((SECONDS + wait_limit))
while ((SECONDS < end)) && [[ ! -s "$work/display" ]] && kill -0 "$xpid" 2>/dev/null; do sleep 0.1; done
if [[ ! -s "$work/display" ]]; then
  why="Xorg did not serve a display within ${wait_limit} s"
  if ! kill -0 "$xpid" 2>/dev/null; then
    status=0
    wait "$xpid" || status=$?
    xpid=
    why="Xorg ended with status $status before it served a display"
  fi
  tail -5 "$work/xorg.out"
  xorg_log
  skip "$why"
fi
export DISPLAY=":$(head -1 "$work/display")"
# A dummy driver without RandR outputs (before 0.4) makes one screen of the two monitors' size.
if ! grep -q 'Output DUMMY1 enabled by config file' "$work/xorg.log"; then
  xorg_log
  skip "this Xorg's dummy driver has no second output"
fi
echo "Xorg serves $DISPLAY"
export SDL_VIDEODRIVER=x11

failed=0
run_check() {
  echo "--- $1"
  shift
  "$check" "$@" || failed=1
}
# left,top,right,bottom of the bounds, then of the work area; the primary output (the right
# monitor) first.
run_check "no work area published: each display's is all of it" \
  1024,100,1824,700,1024,100,1824,700 0,0,1024,768,0,0,1024,768
# Given as x, y, width, height: strips left out above, at the right and below, which cut each
# display on other sides.
xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA 0,24,1774,644
run_check "a work area from 0,24 to 1774,668 on the root window" \
  1024,100,1824,700,1024,100,1774,668 0,0,1024,768,0,24,1024,668
((failed == 0)) || { echo "FAIL: the displays listed are not the server's"; exit 1; }
echo "ok: both displays, in order, with their bounds and work areas"
