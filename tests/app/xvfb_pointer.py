#!/usr/bin/env python3
"""The pointer on the game's real window: where the game's cursor starts, and quick clicks
(press and release sent at once, as `xdotool click` does and as a tap on a touchpad).

usage: xvfb_pointer.py WINDOW_ID GAME_FOLDER SHOT_FOLDER POINTER_X POINTER_Y

The pointer was put at POINTER_X, POINTER_Y on the screen before the game started and has not
moved since: the game's cursor must be drawn there, in the window. Then a click turns piece 0
over; a click on NEW GAME deals again, every piece face down; a click on EXIT ends the game (the
caller checks that it ends by itself).
"""
import os
import subprocess
import sys

from PIL import Image, ImageChops

import xvfb_game_play as play  # its arguments come first: the window, the game's folder, the shots

POINTER = (int(sys.argv[4]), int(sys.argv[5]))
NEW = (int(play.CFG["but_new_x"]), int(play.CFG["but_new_y"]))
GREEN = (0, 255, 0)  # the cursor picture's transparent colour


def cursor_picture():
    """The cursor's picture and a mask of its opaque pixels."""
    with Image.open(os.path.join(play.GAME, "DATA", "cursor.bmp")) as img:
        picture = img.convert("RGB")
    r, g, b = ImageChops.difference(picture, Image.new("RGB", picture.size, GREEN)).split()
    opaque = ImageChops.lighter(ImageChops.lighter(r, g), b).point(lambda v: 255 if v else 0)
    return picture, opaque.convert("RGB")


def cursor_at(img, x, y):
    """Whether the cursor is drawn with its hot spot (its top-left corner) at x, y."""
    picture, opaque = cursor_picture()
    w, h = picture.size
    off = ImageChops.multiply(ImageChops.difference(img.crop((x, y, x + w, y + h)), picture), opaque)
    return max(hi for _, hi in off.getextrema()) <= 12


def click(ox, oy, x, y):
    subprocess.run(["xdotool", "mousemove", str(ox + x), str(oy + y), "click", "1"], check=True)


def main():
    ox, oy, img = play.first_deal(park=False)
    at = (POINTER[0] - ox, POINTER[1] - oy)
    play.until(lambda im: None if cursor_at(im, *at) else "the cursor is not drawn at %d, %d" % at,
               "the cursor starts under the pointer, at %d, %d in the window" % at)

    back = play.face(img, 0)
    x, y = play.PIECES[0]
    click(ox, oy, x + 52, y + 52)
    play.until(lambda im: None if not play.same(play.face(im, 0), back) else "still face down",
               "piece 0 turned over by a quick click")

    click(ox, oy, NEW[0] + 20, NEW[1] + 20)
    img = play.until(lambda im: None if play.same(play.face(im, 0), back) and not play.ring(im, 0)
                     else "piece 0 is still face up or selected", "NEW GAME dealt again on a quick click")
    img.save(os.path.join(play.SHOTS, "xvfb_pointer_window.png"))

    click(ox, oy, play.EXIT[0] + 20, play.EXIT[1] + 20)


if __name__ == "__main__":
    main()
