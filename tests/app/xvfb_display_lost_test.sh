#!/usr/bin/env bash
# The game when its X server goes away: pellimo on the sdl backend (sound and music threads
# running) under an Xvfb of its own, which is killed once the window shows. The game has to end
# by itself, soon, with status 1 and its message; not hang, and not die of a signal (exit()
# running the static destructors under the live threads aborted it in the allocator).
#   xvfb_display_lost_test.sh <pellimo executable> <folder of the generated game data>
# Exits 77 (skipped) when Xvfb, xdotool or ImageMagick's import is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$1
data=$(cd "$2" && pwd)
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

work=$(mktemp -d)
xpid=
trap '[[ -n "$xpid" ]] && kill -9 "$xpid" 2>/dev/null; rm -rf "$work"' EXIT
source "$here/xvfb_lib.sh"
title="Pairs Display $$"
game_folder "$work" "$exe" "$data" "$title"
xvfb_steps "$work"

# A server on the first free display; it writes the display's number when it is ready. A black
# background (-br), as xvfb_lib.sh's waits want it.
Xvfb -displayfd 3 -screen 0 1024x768x24 -noreset -br -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xpid=$!
step "started Xvfb (process $xpid)"
end=$((SECONDS + XVFB_WAIT))
while ((SECONDS < end)) && [[ ! -s "$work/display" ]]; do sleep 0.1; done
[[ -s "$work/display" ]] || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$work/display")"
step "Xvfb serves $DISPLAY"

xvfb_start "$work" "$title"
# The game in its frame loop: its window drawn, its music started before that.
xvfb_wait_drawn
kill -9 "$xpid"
xpid=
step "killed Xvfb"
xvfb_wait_end "its display was lost"
[[ $status == 1 ]] || fail "exit status $status"
grep -q "the connection to the display is lost" run.log || fail "no word of the lost display"
echo "ok: exit 1 with its message"
