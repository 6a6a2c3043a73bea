#!/usr/bin/env bash
# The game's real window shows its whole frame although only changes are uploaded and presented:
# pellimo on the sdl backend under Xvfb, clicked with xdotool, covered by another window,
# unmapped and mapped, and compared with its own saved frame (F9) by xvfb_frame_check.py.
#   xvfb_frame_test.sh <pellimo executable> <folder of the generated game data> <folder for the screenshots>
# Exits 77 (skipped) when Xvfb, xdotool, ImageMagick or Pillow (in $GAME_PYTHON, else python3) is missing.
set -euo pipefail
python=${GAME_PYTHON:-python3}  # the interpreter that has Pillow (the data generator's)
here=$(cd "$(dirname "$0")" && pwd)

if [[ "${1:-}" == "--inside" ]]; then
  source "$here/xvfb_lib.sh"
  xvfb_start "$2" "$4"
  "$python" "$here/xvfb_frame_check.py" "$wid" "$2" "$3" || fail "frame check"
  kill "$pid"
  exit 0
fi

exe=$1
data=$(cd "$2" && pwd)
shots=${3:-.}
for tool in xvfb-run xdotool import display "$python"; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
"$python" -c 'import PIL' 2>/dev/null || { echo "SKIP: Pillow is missing"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$here/xvfb_lib.sh"
title="Frame Check $$"  # runs once per user, class and title: a title of its own
game_folder "$work" "$exe" "$data" "$title"
xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --inside "$work" "$(cd "$shots" && pwd)" "$title"
